#include "autodemo/AutoDemoRunner.h"

#include "automation/AbstractDemoBrowser.h"
#include "automation/DemoPlanner.h"
#include "automation/TourWriting.h"
#include "automation/TutorialPrompts.h"
#include "core/Clock.h"
#include "voice/NarrationVoice.h"

#include <QDir>

namespace tavelo {

// What a run owns from the folder's creation to its end; the way out reads it.
struct AutoDemoRunner::RunState {
    QString folder; // empty until created
    bool succeeded = false;
    std::shared_ptr<NarrationVoice> voice;
};

namespace {

QString subjectFor(const AutoDemoRequest& request)
{
    if (!request.goal.isEmpty()) return request.goal;
    if (!request.context.isEmpty())
        return QStringLiteral("Following your notes on ") + request.url.host(QUrl::FullyEncoded);
    return QStringLiteral("Tour of ") + hostOrAddress(request.url);
}

} // namespace

AutoDemoRunner::AutoDemoRunner(QObject* parent)
    : AutoDemoRunner(AutoDemoServices::system(), parent)
{
}

AutoDemoRunner::AutoDemoRunner(AutoDemoServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

AutoDemoRunner::~AutoDemoRunner() = default;

void AutoDemoRunner::setStatus(const QString& status)
{
    if (status_ == status) return;
    status_ = status;
    emit statusChanged();
    emit statusLineChanged();
}

QString AutoDemoRunner::statusLine() const
{
    switch (plannerActivity_.stage) {
    case PlannerActivity::Stage::idle:
        break;
    case PlannerActivity::Stage::reading:
        if (plannerActivity_.withPage) return QStringLiteral("Reading the page…");
        break;
    case PlannerActivity::Stage::writing: {
        const int words = plannerActivity_.words;
        const QString count
            = QString::number(words) + (words == 1 ? QStringLiteral(" word") : QStringLiteral(" words"));
        if (status_.isEmpty()) return count;
        return status_ + (status_.endsWith(u'…') ? QStringLiteral(" ") : QStringLiteral(" · ")) + count;
    }
    }
    return status_;
}

void AutoDemoRunner::setPlannerActivity(const PlannerActivity& activity)
{
    if (plannerActivity_ == activity) return;
    plannerActivity_ = activity;
    emit statusLineChanged();
}

void AutoDemoRunner::setWatching(bool watching)
{
    if (watching_ == watching) return;
    watching_ = watching;
    emit watchingChanged();
}

void AutoDemoRunner::requestStop()
{
    stopRequested_ = true;
    setStatus(QStringLiteral("Finishing…"));
    // A request the AI is still working on ends now, not when its answer comes.
    if (const std::shared_ptr<DemoPlanner> planner = runPlanner_.lock()) planner->stop();
}

void AutoDemoRunner::toggleWatching(const QRect& card, const QRect& home)
{
    const bool watch = !watching_;
    if (browser_) {
        browser_->setKeptClear(card, home);
        browser_->setWatching(watch);
    }
    setWatching(watch);
}

void AutoDemoRunner::setRunning(bool running)
{
    if (isRunning_ == running) return;
    isRunning_ = running;
    emit isRunningChanged();
}

void AutoDemoRunner::setSubject(const QString& subject)
{
    if (subject_ == subject) return;
    subject_ = subject;
    emit subjectChanged();
}

void AutoDemoRunner::setRecording(bool recording)
{
    if (isRecording_ == recording) return;
    isRecording_ = recording;
    emit isRecordingChanged();
}

void AutoDemoRunner::setPreview(const QImage& preview)
{
    preview_ = preview;
    emit previewChanged();
}

void AutoDemoRunner::log(const QString& text)
{
    appendLine(text, false);
    setStatus(text);
}

void AutoDemoRunner::logDetail(const QString& text)
{
    appendLine(text, false);
}

void AutoDemoRunner::logProblem(const QString& text)
{
    appendLine(text, true);
}

void AutoDemoRunner::appendLine(const QString& text, bool isError)
{
    log_.append(LogLine { QUuid::createUuid(), text, isError });
    emit logChanged();
}

void AutoDemoRunner::clearLog()
{
    if (log_.isEmpty()) return;
    log_.clear();
    emit logChanged();
}

QCoro::Task<AutoDemoResult> AutoDemoRunner::run(AutoDemoRequest request, std::shared_ptr<DemoPlanner> planner)
{
    // A stop asked for while the planner is made (the application quitting) holds for this run.
    stopRequested_ = false;
    // A planner that cannot be made leaves the runner exactly as it was.
    if (!planner) {
        auto making = services_.makePlanner(request.provider, request.model);
        planner = co_await std::move(making);
    }
    if (stopRequested_) throw Stopped();

    setRunning(true);
    runPlanner_ = planner;
    planner->progress().setHandler([self = QPointer<AutoDemoRunner>(this)](const PlannerActivity& activity) {
        if (self) self->setPlannerActivity(activity);
    });
    setPreview(QImage());
    runProvider_ = request.provider;
    setSubject(subjectFor(request));
    std::unique_ptr<IdleHold> idleHold = services_.inhibitor->hold(QStringLiteral("Recording an auto demo"));
    clearLog();

    RunState state;
    try {
        auto performing = perform(request, planner, state);
        AutoDemoResult result = co_await std::move(performing);
        state.succeeded = true;
        log(QStringLiteral("Done. Opening your demo."));
        state.voice.reset();
        tearDown();
        idleHold.reset();
        planner->progress().setHandler({});
        planner.reset();
        co_return result;
    } catch (...) {
        // Only this run's own folder is removed: it was created new, never reused.
        if (!state.folder.isEmpty() && !state.succeeded) QDir(state.folder).removeRecursively();
        state.voice.reset();
        tearDown();
        idleHold.reset();
        planner->progress().setHandler({});
        planner.reset();
        throw;
    }
}

QCoro::Task<AutoDemoResult> AutoDemoRunner::perform(
    AutoDemoRequest request, std::shared_ptr<DemoPlanner> planner, RunState& state)
{
    if (request.provider == AIProvider::local) {
        auto loading = loadLocalModel();
        co_await std::move(loading);
    }
    // The first request's system text is read while the browser opens and reads the site: a task's
    // plan with the page's screenshot, a tour's brief without one.
    const bool taskRun = isTaskRun(request);
    planner->readAhead(taskRun ? tutorialWriterSystemText() : tourBriefSystemText(), taskRun);

    auto reading = readSite(request, planner);
    Preparation site = co_await std::move(reading);

    state.folder = createProjectFolder();
    state.voice = services_.makeVoice(request.voiceID);

    TakeInputs inputs { request, planner, site.browser, state.folder, state.voice, site.brief, site.pages,
        site.origin };
    AutoDemoTake take;
    if (site.isTour) {
        auto touring = services_.takes->recordTourTake(*this, std::move(inputs));
        take = co_await std::move(touring);
    } else {
        auto loading = site.browser->loadPage(request.url);
        co_await std::move(loading);
        co_await Clock::shared().sleep(0.9);
        auto taking = services_.takes->recordTaskTake(*this, std::move(inputs));
        take = co_await std::move(taking);
    }

    auto assembling = assembleProject(request, state.folder, std::move(take));
    co_return co_await std::move(assembling);
}

void AutoDemoRunner::tearDown()
{
    setPlannerActivity({});
    setRecording(false);
    setRunning(false);
    stopPreview();
    if (runProvider_ == AIProvider::local) services_.localModel->release();
}

} // namespace tavelo
