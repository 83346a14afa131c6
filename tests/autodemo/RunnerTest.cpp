#include "RunnerFakes.h"

#include "autodemo/AutoDemoRunner.h"
#include "autodemo/RecordedTakes.h"
#include "automation/DemoPlanner.h"
#include "capture/RecordingError.h"
#include "media/MediaError.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

QStringList texts(const QList<AutoDemoLogLine>& lines)
{
    QStringList result;
    for (const AutoDemoLogLine& line : lines) {
        result.append(line.isError ? QStringLiteral("! ") + line.text : line.text);
    }
    return result;
}

TEST(RunnerTest, TheSubjectNamesTheGoalTheNotesOrTheTour)
{
    struct Case {
        QString url;
        QString goal;
        QString context;
        QString subject;
    };
    const std::vector<Case> cases {
        { "https://acme.test/app?x=1", "Create an invoice", "1) Open the app", "Create an invoice" },
        { "https://acme.test/app?x=1", "", "  Our product", "Following your notes on acme.test" },
        { "https://acme.test/app?x=1", "", "", "Tour of acme.test" },
        { "https://xn--bcher-kva.test/", "", "", "Tour of xn--bcher-kva.test" },
        { "file:///srv/demo/index.html", "", "", "Tour of file:///srv/demo/index.html" },
    };
    for (const Case& c : cases) {
        RunnerRig rig;
        auto runner = rig.makeRunner();
        AutoDemoRequest request = rig.request(c.goal, c.context);
        request.url = QUrl(c.url);
        const auto outcome = rig.run(*runner, request);
        ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
        EXPECT_EQ(runner->subject(), c.subject) << c.url.toStdString();
    }
}

TEST(RunnerTest, APlannerThatCannotBeMadeLeavesTheLastRunAsItWas)
{
    RunnerRig rig;
    auto runner = rig.makeRunner();
    ASSERT_TRUE(rig.run(*runner, rig.request("Create an invoice")).value);
    const QList<AutoDemoLogLine> log = runner->logLines();
    const QString status = runner->status();
    const QString subject = runner->subject();
    QSignalSpy running(runner.get(), &AutoDemoRunner::isRunningChanged);

    rig.plannerFailure = QStringLiteral("Choose an Ollama model first.");
    const auto outcome = rig.run(*runner, rig.request("", "Other notes"));

    EXPECT_EQ(errorMessage(outcome.error), "Choose an Ollama model first.");
    EXPECT_EQ(running.count(), 0);
    EXPECT_FALSE(runner->isRunning());
    EXPECT_EQ(runner->logLines(), log);
    EXPECT_EQ(runner->status(), status);
    EXPECT_EQ(runner->subject(), subject);
    EXPECT_EQ(rig.inhibitor->asked, 1);
}

TEST(RunnerTest, ASuccessfulRunReportsEachStageAndLeavesAProject)
{
    RunnerRig rig;
    auto runner = rig.makeRunner();
    QList<bool> runningStates;
    QObject::connect(
        runner.get(), &AutoDemoRunner::isRunningChanged, [&] { runningStates.append(runner->isRunning()); });
    const auto outcome = rig.run(*runner, rig.request("", ""));
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();

    EXPECT_EQ(texts(runner->logLines()),
        QStringList({ "Reading acme.test…", "Working out what the product is…",
            "Brief: Acme makes invoices. · For small shops.", "Putting the video together…",
            "Done. Opening your demo." }));
    EXPECT_EQ(runner->status(), "Done. Opening your demo.");
    EXPECT_EQ(runningStates, QList<bool>({ true, false }));
    EXPECT_EQ(rig.takes->calls, QStringList({ "tour" }));
    EXPECT_FALSE(outcome.value->warning);
    EXPECT_EQ(rig.inhibitor->asked, 1);
    EXPECT_EQ(rig.inhibitor->held, 0);
    EXPECT_EQ(rig.inhibitor->reason, "Recording an auto demo");
    // The run let go of its planner; only the test still holds it.
    EXPECT_EQ(rig.planner.use_count(), 1);
    // Only the narrated movie and the two project files stay.
    EXPECT_EQ(QDir(outcome.value->project.folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ "edit.json", "meta.json", "screen.mov" }));
    const std::vector<Project> listed = listProjects(rig.projectsRoot);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().folder, outcome.value->project.folder);
    EXPECT_EQ(rig.placedClips.size(), 1u);
    // The browser stays with the runner, behind everything.
    ASSERT_NE(runner->browser(), nullptr);
    EXPECT_FALSE(runner->browser()->isWatching());
}

// Every way out of a run: what reaches the caller, whether the folder stays, and that the runner
// always cleans up (not running, idle hold released, the local model dropped for the local
// provider only).
TEST(RunnerTest, EveryWayOutCleansUp)
{
    struct Case {
        const char* name;
        std::function<void(RunnerRig&, AutoDemoRequest&)> arrange;
        QString error; // empty: the run succeeds
        int foldersLeft;
    };
    const auto takeMaking = [](const QString& blocker) {
        return [blocker](AutoDemoRunner&, TakeInputs inputs) -> QCoro::Task<AutoDemoTake> {
            // A folder in the way of a project file makes its write fail.
            QDir(inputs.folder).mkdir(blocker);
            co_return RunnerRig::smallTake(inputs.folder);
        };
    };
    const std::vector<Case> cases {
        { "local model",
            [](RunnerRig& rig, AutoDemoRequest&) {
                rig.localModel->failure
                    = QStringLiteral("Tavelo AI needs a Mac with Apple silicon (M1 or later).");
            },
            "Tavelo AI needs a Mac with Apple silicon (M1 or later).", 0 },
        { "folder",
            [](RunnerRig& rig, AutoDemoRequest&) {
                QFile file(rig.root.filePath("Videos"));
                file.open(QIODevice::WriteOnly);
            },
            "Couldn't create the library folder", 0 },
        { "take",
            [](RunnerRig& rig, AutoDemoRequest&) {
                rig.takes->tour = [](AutoDemoRunner&, TakeInputs) -> QCoro::Task<AutoDemoTake> {
                    throw PlannerError::badResponse(QStringLiteral("no sections"));
                    co_return AutoDemoTake {};
                };
            },
            "The AI gave an answer Tavelo couldn't use: no sections", 0 },
        { "video",
            [](RunnerRig& rig, AutoDemoRequest&) {
                rig.videoFailure = [] { throw RecordingError::noDisplay(); };
            },
            "No display is available to record. Check Screen Recording permission in your system settings.",
            0 },
        { "meta.json", [&](RunnerRig& rig, AutoDemoRequest&) { rig.takes->tour = takeMaking("meta.json"); },
            "meta.json", 0 },
        { "edit.json", [&](RunnerRig& rig, AutoDemoRequest&) { rig.takes->tour = takeMaking("edit.json"); },
            "", 1 },
    };
    for (const AIProvider provider : { AIProvider::claude, AIProvider::local }) {
        for (const Case& c : cases) {
            // Only the local provider loads the local model.
            if (c.name == std::string("local model") && provider != AIProvider::local) continue;
            SCOPED_TRACE(std::string(c.name) + " with " + rawValue(provider).toStdString());
            RunnerRig rig;
            auto runner = rig.makeRunner();
            AutoDemoRequest request = rig.request();
            request.provider = provider;
            c.arrange(rig, request);
            const auto outcome = rig.run(*runner, request);

            if (c.error.isEmpty()) {
                ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
            } else {
                ASSERT_TRUE(outcome.error);
                EXPECT_TRUE(errorMessage(outcome.error).contains(c.error))
                    << errorMessage(outcome.error).toStdString();
                // The caller shows the error; the runner adds no line for it.
                for (const AutoDemoLogLine& line : runner->logLines()) {
                    EXPECT_FALSE(line.isError) << line.text.toStdString();
                }
            }
            EXPECT_EQ(rig.projectFolders().size(), c.foldersLeft);
            EXPECT_FALSE(runner->isRunning());
            EXPECT_EQ(rig.inhibitor->held, 0);
            EXPECT_EQ(rig.inhibitor->asked, 1);
            EXPECT_EQ(rig.localModel->releases, provider == AIProvider::local ? 1 : 0);
            EXPECT_EQ(rig.planner.use_count(), 1);
            // A failure never closes the browser; it stays behind every window.
            if (runner->browser()) {
                EXPECT_FALSE(runner->browser()->isWatching());
            }
        }
    }
}

TEST(RunnerTest, AnEditSettingsThatCannotBeSavedIsReportedAndTheProjectKept)
{
    RunnerRig rig;
    auto runner = rig.makeRunner();
    rig.takes->tour = [](AutoDemoRunner&, TakeInputs inputs) -> QCoro::Task<AutoDemoTake> {
        QDir(inputs.folder).mkdir(QStringLiteral("edit.json"));
        co_return RunnerRig::smallTake(inputs.folder);
    };
    const auto outcome = rig.run(*runner, rig.request());
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
    ASSERT_TRUE(outcome.value->warning);
    EXPECT_TRUE(
        outcome.value->warning->startsWith("The demo was made, but its edit settings could not be saved: "));
    const QList<AutoDemoLogLine> lines = runner->logLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].isError);
    EXPECT_TRUE(lines[lines.size() - 2].text.startsWith("Couldn't save the edit settings: "));
    EXPECT_EQ(runner->status(), "Done. Opening your demo.");
    EXPECT_TRUE(QFile::exists(outcome.value->project.metaPath()));
    EXPECT_EQ(listProjects(rig.projectsRoot).size(), 1u);
}

TEST(RunnerTest, TheProjectFolderIsNamedByTimeAndNeverReused)
{
    RunnerRig rig;
    // The folder is made once the start page has loaded (0.1 s) and settled (1.2 s).
    const QString name
        = "Auto demo " + rig.clock.now().addMSecs(1300).toLocalTime().toString("yyyy-MM-dd HH.mm.ss");
    // A folder of that name exists already (a clock set back, a restored library).
    ASSERT_TRUE(QDir().mkpath(rig.projectsRoot + "/" + name));
    QFile old(rig.projectsRoot + "/" + name + "/meta.json");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("{}");
    old.close();

    auto runner = rig.makeRunner();
    QString folder;
    rig.takes->tour = [&folder](AutoDemoRunner&, TakeInputs inputs) -> QCoro::Task<AutoDemoTake> {
        folder = inputs.folder;
        throw PlannerError::unavailable(QStringLiteral("stopped"));
        co_return AutoDemoTake {};
    };
    const auto outcome = rig.run(*runner, rig.request());
    ASSERT_TRUE(outcome.error);
    // The run took the next free name and removed only its own folder.
    EXPECT_EQ(QFileInfo(folder).fileName(), name + " 2");
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFile::exists(rig.projectsRoot + "/" + name + "/meta.json"));
    EXPECT_EQ(rig.projectFolders(), QStringList({ name }));
}

// Stop while the AI works on a request: the request ends at once, nothing is recorded, and the run
// ends as stopped (which the application does not show as an error) with no folder left.
TEST(RunnerTest, AStopWhileTheAIThinksEndsTheRunAtOnceWithNothingLeft)
{
    struct Case {
        QString goal;
        QString stopAt; // the status at which Stop is pressed
        int requests; // made, the stopped one included
    };
    const std::vector<Case> cases {
        { "Create an invoice", "Planning the steps…", 1 },
        { "", "Working out what the product is…", 1 },
        { "", "Planning the tour…", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt.toStdString());
        RunnerRig rig;
        rig.planner->setDelay(30);
        AutoDemoServices services = rig.services();
        services.takes = std::make_shared<RecordedTakes>(rig.localModel);
        AutoDemoRunner runner(services);
        std::optional<double> stoppedAt;
        QObject::connect(&runner, &AutoDemoRunner::statusChanged, &runner, [&] {
            if (!stoppedAt && runner.status() == c.stopAt) {
                stoppedAt = rig.clock.elapsed();
                runner.requestStop();
            }
        });
        const auto outcome = runOnClock(rig.clock, runner.run(rig.request(c.goal)));
        ASSERT_TRUE(stoppedAt) << texts(runner.logLines()).join(" / ").toStdString();
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(isStopped(outcome.error)) << errorMessage(outcome.error).toStdString();
        EXPECT_LT(rig.clock.elapsed() - *stoppedAt, 1) << "the AI's answer was not waited for";
        EXPECT_EQ(rig.planner->calls().size(), c.requests);
        EXPECT_TRUE(rig.recorders.isEmpty());
        EXPECT_TRUE(rig.projectFolders().isEmpty());
        EXPECT_FALSE(runner.isRunning());
        for (const AutoDemoLogLine& line : runner.logLines())
            EXPECT_FALSE(line.isError) << line.text.toStdString();
    }
}

} // namespace
} // namespace tavelo::test
