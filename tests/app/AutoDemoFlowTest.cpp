#include "app/AppModel.h"
#include "app/AppTestSupport.h"
#include "autodemo/RunnerFakes.h"
#include "core/Clock.h"
#include "core/StopSignal.h"
#include "editor/EditorModel.h"
#include "project/Project.h"
#include "support/TempHome.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// The application model running auto demos on the runner's fakes and virtual time, with the
// library in the runner's project folder.
class AutoDemoFlowTest : public ::testing::Test {
protected:
    std::unique_ptr<AppModel> makeModel()
    {
        EditorServices editor = EditorServices::standard();
        editor.audioOutput = false;
        editor.prepareSpeech = nullptr; // captions without fetching the speech model from the hub
        auto model = std::make_unique<AppModel>(
            AppEnvironment { probe, unreachableDisplay(rig.projectsRoot), editor, rig.services() });
        EXPECT_TRUE(spinUntil([&] { return probe->deviceReads > 0 && probe->permissionReads > 0; }));
        spinFor(100);
        QObject::connect(model.get(), &AppModel::isBusyChanged,
            [this, m = model.get()] { log.push_back(m->isBusy() ? "busy" : "not busy"); });
        QObject::connect(model.get(), &AppModel::recentsChanged,
            [this, m = model.get()] { log.push_back("recents " + std::to_string(m->recents().size())); });
        QObject::connect(model.get(), &AppModel::editorChanged, [this] { log.push_back("editor"); });
        QObject::connect(model.get(), &AppModel::errorChanged, [this] { log.push_back("error"); });
        return model;
    }
    bool runUntilIdle(AppModel& model)
    {
        return runVirtual(
            rig.clock, [&] { return !model.isBusy(); }, 120, 0.1);
    }
    // What the application does on its way out; true once that ended within 30 s of virtual time.
    bool quitting(AppModel& model)
    {
        bool ended = false;
        auto ending = [](AppModel& model, bool& ended) -> QCoro::Task<void> {
            auto quitting = model.endTakeBeforeQuit();
            co_await std::move(quitting);
            ended = true;
        }(model, ended);
        return runVirtual(
            rig.clock, [&] { return ended; }, 30, 0.1);
    }

    TempHome home;
    RunnerRig rig;
    std::shared_ptr<FakeCaptureProbe> probe = std::make_shared<FakeCaptureProbe>();
    std::vector<std::string> log;
};

} // namespace

TEST_F(AutoDemoFlowTest, ADemoOpensInTheEditorAfterTheLibraryIsReadAgain)
{
    const auto model = makeModel();
    model->runAutoDemo(rig.request("Create an invoice"));
    // Busy at once, and a second request meanwhile is dropped.
    EXPECT_TRUE(model->isBusy());
    model->runAutoDemo(rig.request("Something else"));
    ASSERT_TRUE(runUntilIdle(*model));
    // The library is read again on a worker before the editor opens.
    EXPECT_TRUE(spinUntil([&] { return model->editor() != nullptr; }));

    EXPECT_EQ(rig.takes->calls, QStringList({ "task" }));
    EXPECT_EQ(log, (std::vector<std::string> { "busy", "not busy", "recents 1", "editor" }));
    ASSERT_TRUE(model->editor());
    ASSERT_EQ(model->recents().size(), 1u);
    EXPECT_EQ(model->editor()->project().folder, model->recents().front().folder);
    EXPECT_TRUE(QFileInfo(model->editor()->project().folder).fileName().startsWith("Auto demo "));
    EXPECT_TRUE(model->error().isEmpty());
    EXPECT_EQ(model->autoDemo().subject(), "Create an invoice");
}

TEST_F(AutoDemoFlowTest, AFailedDemoReadsThePermissionsThenShowsTheError)
{
    rig.takes->task = [](AutoDemoRunner&, TakeInputs) -> QCoro::Task<AutoDemoTake> {
        throw RecordingError::noDisplay();
        co_return AutoDemoTake {};
    };
    const auto model = makeModel();
    const int readsBefore = probe->permissionReads;
    model->runAutoDemo(rig.request("Create an invoice"));
    ASSERT_TRUE(runUntilIdle(*model));
    spinFor(50);

    EXPECT_EQ(log, (std::vector<std::string> { "busy", "not busy", "error" }));
    EXPECT_EQ(model->error(), RecordingError::noDisplay().message());
    EXPECT_FALSE(model->editor());
    EXPECT_TRUE(spinUntil([&] { return probe->permissionReads > readsBefore; }));
    // The run removed its folder; a new demo can start.
    EXPECT_TRUE(rig.projectFolders().isEmpty());
    model->runAutoDemo(rig.request("Create an invoice"));
    EXPECT_TRUE(model->isBusy());
    ASSERT_TRUE(runUntilIdle(*model));
}

TEST_F(AutoDemoFlowTest, EditSettingsThatCannotBeSavedOpenTheDemoWithAWarning)
{
    rig.takes->task = [](AutoDemoRunner&, TakeInputs inputs) -> QCoro::Task<AutoDemoTake> {
        // A folder in the way of "edit.json" makes its write fail.
        QDir(inputs.folder).mkdir(QStringLiteral("edit.json"));
        co_return RunnerRig::smallTake(inputs.folder);
    };
    const auto model = makeModel();
    model->runAutoDemo(rig.request("Create an invoice"));
    ASSERT_TRUE(runUntilIdle(*model));
    EXPECT_TRUE(spinUntil([&] { return model->editor() != nullptr && !model->error().isEmpty(); }));

    ASSERT_TRUE(model->editor());
    EXPECT_TRUE(model->error().startsWith("The demo was made, but its edit settings could not be saved: "))
        << model->error().toStdString();
    EXPECT_EQ(log.back(), "error");
}

TEST_F(AutoDemoFlowTest, ADemoAskedForDuringARecordingIsDropped)
{
    const auto model = makeModel();
    model->startRecording(CaptureSource::display());
    ASSERT_TRUE(model->isBusy());
    model->runAutoDemo(rig.request("Create an invoice"));
    // The recording fails on its unreachable display and ends; no run ever started.
    ASSERT_TRUE(runUntilIdle(*model));
    EXPECT_TRUE(rig.takes->calls.isEmpty());
    EXPECT_TRUE(rig.browsers->made.isEmpty());
    EXPECT_FALSE(model->autoDemo().isRunning());
}

// Fault: quitting during a run left the run waiting for ever and an empty "Auto demo" folder in
// the library. Quit stops the run as the progress card's Stop does: a run still planning leaves
// nothing, a run recording keeps its finished take, and nothing opens on the way out.
TEST_F(AutoDemoFlowTest, QuittingDuringARunLeavesTheLibraryAsStopDoes)
{
    struct Case {
        const char* name;
        bool recording; // the take had begun recording when the run was stopped
        bool kept; // a finished project stays in the library
    };
    const std::vector<Case> cases {
        { "planning", false, false },
        { "recording", true, true },
    };
    for (const Case& c : cases) {
        for (const bool quit : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (quit ? ", quit" : ", stop"));
            for (const QString& folder : rig.projectFolders())
                QDir(QDir(rig.projectsRoot).filePath(folder)).removeRecursively();
            bool inTake = false;
            // Like a take: it works until Stop, then keeps what it recorded or ends as stopped.
            rig.takes->task
                = [&inTake, c](AutoDemoRunner& runner, TakeInputs inputs) -> QCoro::Task<AutoDemoTake> {
                inTake = true;
                AutoDemoTake take;
                if (c.recording) take = RunnerRig::smallTake(inputs.folder);
                while (!runner.stopRequested())
                    co_await Clock::shared().sleep(0.1);
                if (!c.recording) throw Stopped();
                co_return take;
            };
            const auto model = makeModel();
            model->runAutoDemo(rig.request("Create an invoice"));
            ASSERT_TRUE(runVirtual(
                rig.clock, [&] { return inTake; }, 30, 0.1));
            ASSERT_EQ(rig.projectFolders().size(), 1);

            if (quit) {
                ASSERT_TRUE(quitting(*model));
                EXPECT_FALSE(model->isBusy());
            } else {
                model->autoDemo().requestStop();
                ASSERT_TRUE(runUntilIdle(*model));
            }
            EXPECT_FALSE(model->autoDemo().isRunning());
            EXPECT_TRUE(model->error().isEmpty()) << model->error().toStdString();
            ASSERT_EQ(rig.projectFolders().size(), c.kept ? 1 : 0);
            if (c.kept) {
                const auto project
                    = readProject(QDir(rig.projectsRoot).filePath(rig.projectFolders().front()));
                ASSERT_TRUE(project.has_value()) << "meta.json";
                EXPECT_TRUE(QFileInfo::exists(QDir(project->folder).filePath(QStringLiteral("screen.mov"))));
                // On the way out nothing opens; after Stop the demo opens in the editor.
                EXPECT_EQ(spinUntil([&] { return model->editor() != nullptr; }, quit ? 300 : 5000), !quit);
            }
        }
    }
}

// Fault: a quit that came while the run's planner was being made was forgotten when the run began,
// so the run went on after the quit, opened its browser and recorded a demo into the library.
TEST_F(AutoDemoFlowTest, QuittingWhileThePlannerIsMadeEndsTheRunBeforeItBegins)
{
    rig.plannerMaking = 2;
    const auto model = makeModel();
    model->runAutoDemo(rig.request("Create an invoice"));
    ASSERT_TRUE(model->isBusy());
    ASSERT_TRUE(quitting(*model));
    EXPECT_FALSE(model->isBusy());
    EXPECT_FALSE(model->autoDemo().isRunning());
    EXPECT_TRUE(rig.takes->calls.isEmpty());
    EXPECT_TRUE(rig.browsers->made.isEmpty());
    EXPECT_TRUE(rig.projectFolders().isEmpty());
    EXPECT_TRUE(model->error().isEmpty()) << model->error().toStdString();
}
