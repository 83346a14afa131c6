#include "RunnerFakes.h"

#include "core/StopSignal.h"

#include <QDirIterator>

namespace tavelo::test {

bool isStopped(const std::exception_ptr& error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const Stopped&) {
        return true;
    } catch (...) {
    }
    return false;
}

QString errorMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Every error a run passes on carries its user-facing message as what().
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("(not an exception)");
    }
}

RunnerRig::RunnerRig()
{
    projectsRoot = root.filePath(QStringLiteral("Videos/Tavelo"));
    browsers->configure = [](FakeRunBrowser& browser) {
        SiteScan start;
        start.url = QStringLiteral("https://acme.test/");
        start.title = QStringLiteral("Acme");
        start.sections.append(
            SiteSection { QStringLiteral("Hero"), 0, 600, {}, QStringLiteral("Acme plans") });
        browser.scans.insert(QStringLiteral("https://acme.test/"), start);
    };
    takes->task = [](AutoDemoRunner&, TakeInputs inputs) -> QCoro::Task<AutoDemoTake> {
        co_return smallTake(inputs.folder);
    };
    takes->tour = takes->task;
    planner->setFallback(QStringLiteral("Acme makes invoices.\nFor small shops."));
}

RunnerRig::~RunnerRig()
{
    // The runner is gone by now (tests make it after the rig). What it left waiting on the virtual
    // clock (the preview and model-progress loops, a sign-in page's load) ends at its next tick
    // once it sees that; run those ticks, or their coroutines are dropped with the clock unfinished
    // and never freed.
    const double limit = clock.elapsed() + 3600;
    while (clock.pendingCount() > 0 && clock.elapsed() < limit) {
        clock.advance(clock.nextDeadline());
    }
}

AutoDemoServices RunnerRig::services()
{
    AutoDemoServices services;
    services.makePlanner = [this](AIProvider, ClaudeModel) -> QCoro::Task<std::shared_ptr<DemoPlanner>> {
        if (plannerMaking > 0) co_await Clock::shared().sleep(plannerMaking);
        if (plannerFailure) throw PlannerError::unavailable(*plannerFailure);
        // A copy: co_return moves from a non-const lvalue.
        co_return std::shared_ptr<DemoPlanner>(planner);
    };
    services.localModel = localModel;
    services.browsers = browsers;
    services.listWindows = [this] {
        if (listingFailure) throw *listingFailure;
        std::vector<ListedWindow> windows = listed;
        if (listBrowserFromAttempt >= 0 && listings >= listBrowserFromAttempt && browsers->last())
            windows.push_back({ static_cast<std::uint32_t>(browsers->last()->id), 4242 });
        ++listings;
        return windows;
    };
    services.makeRecorder = [this] {
        auto recorder = std::make_shared<FakeRecorder>();
        recorder->failure = recorderFailure;
        recorders.append(recorder);
        return recorder;
    };
    services.makeVoice = [](std::optional<QString> voiceID) {
        return std::make_shared<NarrationVoice>(voiceID, nullptr, NarrationVoice::KokoroSpeaker {});
    };
    services.takes = takes;
    services.inhibitor = inhibitor;
    services.hostClock = [this] { return clock.elapsed(); };
    services.prepareVideo
        = [this](QString, std::vector<ClipPlacement> clips, QString output) -> QCoro::Task<double> {
        placedClips = clips;
        if (videoFailure) videoFailure();
        QFile movie(output);
        movie.open(QIODevice::WriteOnly);
        movie.write("movie");
        co_return duration;
    };
    services.projectsRoot = [this] { return projectsRoot; };
    services.processId = 4242;
    return services;
}

std::unique_ptr<AutoDemoRunner> RunnerRig::makeRunner()
{
    return std::make_unique<AutoDemoRunner>(services());
}

AutoDemoRequest RunnerRig::request(const QString& goal, const QString& context) const
{
    AutoDemoRequest request;
    request.url = QUrl(QStringLiteral("https://acme.test/"));
    request.goal = goal;
    request.context = context;
    request.provider = AIProvider::claude;
    return request;
}

AutoDemoTake RunnerRig::smallTake(const QString& folder)
{
    const QDir dir(folder);
    AutoDemoTake take;
    take.raw = dir.filePath(QStringLiteral("raw.mov"));
    QFile raw(take.raw);
    raw.open(QIODevice::WriteOnly);
    raw.write("raw");
    auto recorder = std::make_shared<FakeRecorder>();
    take.recorder = recorder;
    take.cursor = { { 0, 0.5, 0.55 }, { 3, 0.2, 0.3 }, { 20, 0.2, 0.3 }, { 20.5, 0.1, 0.1 } };
    take.clicks = { { 3, 0.2, 0.3 }, { 19.8, 0.6, 0.4 } };
    take.zoomClicks = take.clicks;
    const QString clip = dir.filePath(QStringLiteral("line-intro.caf"));
    QFile clipFile(clip);
    clipFile.open(QIODevice::WriteOnly);
    clipFile.write("clip");
    take.clips = { { clip, 1.0, 2.0, QStringLiteral("Here is how to make an invoice.") } };
    take.cuts = { { 5.0, 9.0 } };
    return take;
}

TaskOutcome<AutoDemoResult> RunnerRig::run(AutoDemoRunner& runner, const AutoDemoRequest& request)
{
    return runOnClock(clock, runner.run(request));
}

QStringList RunnerRig::projectFolders() const
{
    return QDir(projectsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace tavelo::test
