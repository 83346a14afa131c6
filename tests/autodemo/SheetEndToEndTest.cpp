// The whole order of an auto demo through the window under Xvfb: the request sheet's Create with
// the OpenAI-compatible provider pointed at a loopback chat-completions service, the run on the
// real demo browser and capture engine with the progress card showing, then the project in the
// editor.
#include "app/AppModel.h"
#include "app/AppTestSupport.h"
#include "app/Updater.h"
#include "app/views/MainWindow.h"
#include "app/views/RootView.h"
#include "autodemo/AutoDemoRunner.h"
#include "autodemo/CursorTrack.h"
#include "autodemo/views/AutoDemoProgressCard.h"
#include "autodemo/views/AutoDemoSheet.h"
#include "automation/AbstractDemoBrowser.h"
#include "core/Clock.h"
#include "editor/EditorModel.h"
#include "home/UrlOpener.h"
#include "home/views/HomeView.h"
#include "kit/KButton.h"
#include "kit/KText.h"
#include "media/MediaFixture.h"
#include "support/AwaitTask.h"
#include "support/FakePlannerServer.h"
#include "support/TempHome.h"
#include "support/TemporarySettings.h"
#include "voice/ModelStore.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

[[maybe_unused]] ::testing::Environment* const settingsEnvironment = useTemporarySettings();

QByteArray fixturePage()
{
    return "<!doctype html><html><head><meta charset=utf-8><title>Acme invoices</title>"
           "<style>body{margin:0;font:16px sans-serif}section{height:900px;padding:40px}</style></head>"
           "<body><section style='background:rgb(230,80,40)'><h2>Invoices</h2></section>"
           "<section style='background:rgb(40,90,220)'><h2>Clients</h2></section></body></html>";
}

// A short take: the browser's window recorded for a couple of seconds with one narration clip.
class ShortTake final : public DemoTakes {
public:
    explicit ShortTake(QString clip)
        : clip_(std::move(clip))
    {
    }

    QCoro::Task<AutoDemoTake> recordTaskTake(AutoDemoRunner& runner, TakeInputs inputs) override
    {
        WindowRecording recording = co_await runner.startWindowRecording(inputs.folder, *inputs.browser);
        CursorTrack track(runner.recordingClock(*recording.recorder));
        AutoDemoTake take;
        take.raw = recording.raw;
        take.recorder = recording.recorder;
        const QString clip = QDir(inputs.folder).filePath("line-intro.caf");
        QFile::copy(clip_, clip);
        take.clips.push_back({ clip, track.now(), 1.0, "Here are the invoices." });
        runner.log("Step 1: Open Invoices");
        co_await Clock::shared().sleep(2.5);
        track.sample();
        co_await recording.recorder->stop();
        take.cursor = track.samples();
        co_return take;
    }

    QCoro::Task<AutoDemoTake> recordTourTake(AutoDemoRunner& runner, TakeInputs inputs) override
    {
        return recordTaskTake(runner, std::move(inputs));
    }

private:
    QString clip_;
};

class NoDesktop final : public UrlOpener {
public:
    void openUrl(const QUrl&) override { }
};

TEST(AutoDemoSheetEndToEnd, CreateRunsTheDemoWithTheCardShowingThenOpensTheEditor)
{
    TempHome home;
    QTemporaryDir dir;
    const QString root = dir.filePath("Tavelo");
    const QString clip = dir.filePath("clip.caf");
    ASSERT_TRUE(makeMediaFixture({ "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=24000",
                                     "-c:a", "pcm_f32le", "-f", "caf" },
        clip));
    LoopbackHttpServer site;
    site.serve("/", fixturePage());
    FakePlannerServer planner;
    planner.answerChatContent(
        "Acme sends invoices for small shops.\nIt keeps clients and payments in one place.");

    {
        QSettings settings;
        settings.setValue("auto.url", site.url("/").toString());
        // No goal: a tour, whose brief the planner writes from the page.
        settings.setValue("auto.goal", "");
        settings.setValue("auto.provider3", "openai");
        settings.setValue("auto.openaiBase", planner.chatBase());
        settings.setValue("auto.openaiModel", "scripted-model");
        settings.setValue("auto.voice2", "gmw/en-US");
        settings.setValue("auto.background", "none");
        settings.setValue("auto.ollamaHost", "http://127.0.0.1:1");
    }

    AutoDemoServices services = AutoDemoServices::system();
    services.takes = std::make_shared<ShortTake>(clip);
    services.projectsRoot = [root] { return root; };
    EditorServices editor = EditorServices::standard();
    editor.audioOutput = false;
    auto probe = std::make_shared<FakeCaptureProbe>();
    AppModel app(AppEnvironment { probe, unreachableDisplay(root), editor, services });
    Updater updater(Updater::Settings { {}, "1.0", "1", 30 });
    NoDesktop desktop;
    MainWindow window(app, updater, ModelStore::shared(), desktop);
    window.resize(1200, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* card = window.rootView()->homeView()->progressCardSlot()->findChild<AutoDemoProgressCard*>();
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->isVisible());

    app.setShowAutoDemo(true);
    auto* sheet = qobject_cast<AutoDemoSheet*>(window.rootView()->autoDemoSheet());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->urlField()->text(), site.url("/").toString());
    EXPECT_TRUE(sheet->openaiDetails()->isVisible());
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    EXPECT_FALSE(app.showAutoDemo()) << sheet->messageLine()->text().toStdString();
    ASSERT_TRUE(app.isBusy());

    // The card shows the run: its subject and status, then the browser's picture.
    ASSERT_TRUE(spinUntil([&] { return card->isVisible(); }, 10000));
    EXPECT_FALSE(card->subjectText()->text().isEmpty());
    EXPECT_EQ(card->subjectText()->text(), app.autoDemo().subject());
    // While the take records: its status line and the page's picture.
    ASSERT_TRUE(spinUntil([&] { return card->statusText()->text() == "Step 1: Open Invoices"; }, 60000))
        << card->statusText()->text().toStdString();
    spinUntil([&] { return card->thumbnail()->hasPicture(); }, 3000);
    EXPECT_TRUE(card->thumbnail()->hasPicture());
    if (const QByteArray artifacts = qgetenv("TAVELO_ARTIFACTS_DIR"); !artifacts.isEmpty()) {
        const QString folder = QString::fromLocal8Bit(artifacts) + "/autodemo";
        QDir().mkpath(folder);
        window.grab().save(folder + "/window-running.png");
    }

    ASSERT_TRUE(spinUntil([&] { return !app.isBusy(); }, 180000));
    ASSERT_TRUE(app.error().isEmpty()) << app.error().toStdString();
    ASSERT_TRUE(spinUntil([&] { return app.editor() != nullptr; }, 20000));
    EXPECT_TRUE(app.editor()->project().folder.startsWith(root));
    EXPECT_FALSE(card->isVisible());

    // The run asked the service the sheet named, for the model it named.
    const QList<HttpRequest> asked = planner.requests("/v1/chat/completions");
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(FakePlannerServer::jsonBody(asked.first()).value("model", std::string()), "scripted-model");
}

} // namespace
} // namespace tavelo::test
