#pragma once

#include "RunnerFakes.h"

#include "autodemo/RecordedTakes.h"
#include "automation/WebEngineFixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <memory>

namespace tavelo::test {

// What a fake voice does: every line is written into its file as text and reported with the next
// length of `lengths` (the last one repeats); a negative length is a failed render. A render takes
// `renderSeconds` of virtual time. `onRender` runs as a line starts rendering.
struct VoiceScript {
    QList<double> lengths { 2.0 };
    double renderSeconds = 0.5;
    QStringList texts;
    QStringList paths;
    std::function<void(const QString& text)> onRender = [](const QString&) {};
};

std::shared_ptr<NarrationVoice> makeFakeVoice(std::shared_ptr<VoiceScript> script);

// Runs a take's task on the rig's virtual clock while the real browser works in real time. Virtual
// time stands still while a page loads (up to 2 s of real time) and otherwise never runs more than
// `speed` times faster than real time from the moment a wait begins, so that the page's own
// reactions (a navigation a click starts) arrive within the waits that follow them.
template <typename T>
TaskOutcome<T> drive(VirtualClock& clock, AbstractDemoBrowser& browser, QCoro::Task<T> task, double speed = 8)
{
    std::optional<TaskOutcome<T>> outcome;
    auto wrapped = [](QCoro::Task<T> inner, std::optional<TaskOutcome<T>>* out) -> QCoro::Task<void> {
        TaskOutcome<T> result;
        try {
            result.value = co_await std::move(inner);
        } catch (...) {
            result.error = std::current_exception();
        }
        out->emplace(std::move(result));
    };
    auto running = wrapped(std::move(task), &outcome);
    QElapsedTimer total;
    total.start();
    QElapsedTimer sinceDeadline;
    sinceDeadline.start();
    QElapsedTimer loading;
    bool wasLoading = false;
    double seenDeadline = -1;
    while (!outcome) {
        if (total.elapsed() > 180000) {
            ADD_FAILURE() << "the take did not finish";
            return {};
        }
        QTest::qWait(1);
        if (outcome) break;
        if (browser.isLoading()) {
            if (!wasLoading) loading.start();
            wasLoading = true;
            if (loading.elapsed() < 2000) continue;
        } else {
            wasLoading = false;
        }
        if (clock.pendingCount() == 0) continue;
        const double next = std::max(0.0, clock.nextDeadline());
        const double deadline = clock.elapsed() + next;
        if (deadline != seenDeadline) {
            seenDeadline = deadline;
            sinceDeadline.restart();
        }
        if (double(sinceDeadline.elapsed()) < next * 1000 / speed) continue;
        clock.advance(next);
    }
    return std::move(*outcome);
}

// A runner on the rig's fakes whose takes record the shared real browser of the test binary.
class TakeTest : public WebEngineTest {
protected:
    void SetUp() override
    {
        // The old rig goes first: each puts back the clock it found.
        runner.reset();
        rig.reset();
        voice = std::make_shared<VoiceScript>();
        rig = std::make_unique<RunnerRig>();
        rig->listBrowserFromAttempt = -1;
        rig->listed = { { static_cast<std::uint32_t>(browser->windowId()), 4242 } };
        runner = rig->makeRunner();
        folder = rig->root.filePath(QStringLiteral("project"));
        QDir().mkpath(folder);
        takes = std::make_shared<RecordedTakes>(rig->localModel);
    }
    void TearDown() override
    {
        runner.reset();
        rig.reset();
    }

    // Serves the page and opens it the way a run does before its take.
    void openPage(const QByteArray& path, const QByteArray& html)
    {
        server->serve(path, html);
        load(server->url(QString::fromLatin1(path)));
    }

    AutoDemoRequest request(const QString& goal, const QString& context = {}) const
    {
        AutoDemoRequest made;
        made.url = browser->url();
        made.goal = goal;
        made.context = context;
        made.provider = AIProvider::claude;
        made.maxSteps = 8;
        return made;
    }

    TakeInputs inputs(const AutoDemoRequest& made)
    {
        TakeInputs given;
        given.request = made;
        given.planner = rig->planner;
        given.browser = std::shared_ptr<AbstractDemoBrowser>(browser, [](AbstractDemoBrowser*) {});
        given.folder = folder;
        given.voice = makeFakeVoice(voice);
        given.origin = SiteOrigin::of(server->url(QStringLiteral("/")));
        return given;
    }

    // A lower `speed` gives the page more real time within each wait (see drive()).
    TaskOutcome<AutoDemoTake> recordTask(const AutoDemoRequest& made, double speed = 8)
    {
        return drive(rig->clock, *browser, takes->recordTaskTake(*runner, inputs(made)), speed);
    }
    TaskOutcome<AutoDemoTake> recordTour(TakeInputs given)
    {
        return drive(rig->clock, *browser, takes->recordTourTake(*runner, std::move(given)));
    }

    QStringList logTexts() const
    {
        QStringList texts;
        for (const AutoDemoLogLine& line : runner->logLines())
            texts.append(line.text);
        return texts;
    }
    // The lines marked as problems.
    QStringList problemTexts() const
    {
        QStringList texts;
        for (const AutoDemoLogLine& line : runner->logLines()) {
            if (line.isError) texts.append(line.text);
        }
        return texts;
    }
    QString fileText(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<RunnerRig> rig;
    std::unique_ptr<AutoDemoRunner> runner;
    std::shared_ptr<RecordedTakes> takes;
    std::shared_ptr<VoiceScript> voice = std::make_shared<VoiceScript>();
    QString folder;
};

} // namespace tavelo::test
