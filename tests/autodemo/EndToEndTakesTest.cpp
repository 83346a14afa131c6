// A task run and a site tour on the real system under Xvfb: the scripted planner, fixture pages on
// 127.0.0.1, the background demo browser covered by another window and recorded by the capture
// engine, espeak voices; each project then opens in the editor model.
#include "autodemo/AutoDemoRunner.h"
#include "autodemo/RecordedTakes.h"
#include "autodemo/VideoAssembly.h"
#include "capture/WindowList.h"
#include "editor/EditorModel.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScriptedPlanner.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavelo {
namespace {

// The real takes, keeping a copy of the last take they recorded.
class KeptTakes final : public DemoTakes {
public:
    // The holder is handed on to the real takes, so they work with the same local model as the
    // other services.
    explicit KeptTakes(std::shared_ptr<LocalModelHolder> localModel)
        : inner_(std::move(localModel))
    {
    }

    // Empty until a take has finished. A take that throws does not change it, because the copy is
    // made after the await.
    std::optional<AutoDemoTake> last;

    // Passes the work to the real takes and copies the result before handing it on. An exception
    // from the inner take goes through to the runner unchanged.
    QCoro::Task<AutoDemoTake> recordTaskTake(AutoDemoRunner& runner, TakeInputs inputs) override
    {
        auto recording = inner_.recordTaskTake(runner, std::move(inputs));
        AutoDemoTake take = co_await std::move(recording);
        last = take;
        co_return take;
    }
    QCoro::Task<AutoDemoTake> recordTourTake(AutoDemoRunner& runner, TakeInputs inputs) override
    {
        auto recording = inner_.recordTourTake(runner, std::move(inputs));
        AutoDemoTake take = co_await std::move(recording);
        last = take;
        co_return take;
    }

private:
    RecordedTakes inner_;
};

// Wraps a body in a complete page. The padding and background are the same on each fixture page,
// so a test only writes the sections it needs.
QByteArray page(const QByteArray& body)
{
    return "<!doctype html><html><head><meta charset=utf-8><title>Acme</title>"
           "<style>body{margin:0;font:16px sans-serif;background:rgb(230,80,40)}section{padding:40px}"
           "</style></head><body>"
        + body + "</body></html>";
}

// Gives a section a full sentence that begins with its topic, so "Reminders" becomes "Reminders
// keeps every team on the same page…" and the sections differ in their text.
QString sectionText(const char* topic)
{
    return QString::fromLatin1(topic)
        + " keeps every team on the same page with shared boards, reminders, calendars and reports.";
}

// Holds what both runs need: a window covering the screen, a web server, a scripted planner and a
// runner whose takes are wrapped in KeptTakes. A test serves its pages and scripts its answers
// first, then calls runAndOpen, which starts the run.
class EndToEndTakes : public ::testing::Test {
protected:
    void SetUp() override
    {
        cover.setWindowTitle("Cover");
        cover.setAutoFillBackground(true);
        QPalette palette = cover.palette();
        palette.setColor(QPalette::Window, QColor(20, 110, 60));
        cover.setPalette(palette);
        cover.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        cover.show();
        cover.raise();
        // Showing a window is asynchronous. Waiting until the window list reports it with our
        // process id makes sure that the cover is really there before a browser starts.
        ASSERT_TRUE(test::spinUntil([&] {
            const auto windows = listWindows();
            return std::any_of(windows.begin(), windows.end(), [&](const ListedWindow& w) {
                return w.id == cover.winId() && w.pid == QCoreApplication::applicationPid();
            });
        }));
        AutoDemoServices services = AutoDemoServices::system();
        takes = std::make_shared<KeptTakes>(services.localModel);
        // The services must be complete before the runner is constructed from them below; the test
        // keeps its own pointer so that it can read the recorded take afterwards.
        services.takes = takes;
        const QString root = dir.filePath("Tavelo");
        // Projects go below the temporary folder, away from the user's own. The path is captured
        // by value because the function is called after SetUp has returned.
        services.projectsRoot = [root] { return root; };
        runner = std::make_unique<AutoDemoRunner>(services);
        planner->answerWhenSystemContains(
            "write a short factual brief", { QStringLiteral("Acme: team boards.") });
    }

    AutoDemoRequest request(const QString& goal) const
    {
        AutoDemoRequest made;
        made.url = server.url("/");
        made.goal = goal;
        made.provider = AIProvider::claude;
        made.maxSteps = 3;
        made.style.background = BackgroundKind::solid;
        return made;
    }

    // Runs the request and checks the project the editor opens against the recorded take.
    void runAndOpen(const AutoDemoRequest& made)
    {
        // The outcome carries either a value or an exception, so a failed run can be reported with
        // its own message instead of ending the test as an unexpected throw.
        const auto outcome = test::awaitOutcome(runner->run(made, planner));
        if (outcome.error) {
            try {
                std::rethrow_exception(outcome.error);
            } catch (const std::exception& error) {
                // FAIL returns from this function only, which is why the function has to return
                // void.
                FAIL() << error.what();
            }
        }
        ASSERT_TRUE(outcome.value);
        ASSERT_TRUE(takes->last);
        const AutoDemoTake& take = *takes->last;
        const Project& project = outcome.value->project;
        ASSERT_FALSE(take.clips.empty());
        ASSERT_FALSE(take.cuts.empty());

        EditorModel editor(project);
        QCoro::waitFor(editor.load());
        ASSERT_TRUE(editor.isReady()) << editor.message().toStdString();
        const EditSettings& settings = editor.settings();
        // The narration must reach the editor as captions: the ones that start within a clip,
        // joined with spaces, have to give the clip's text again.
        for (const TakeClip& clip : take.clips) {
            SCOPED_TRACE(clip.text.toStdString());
            QStringList shown;
            std::optional<double> first;
            for (const CaptionItem& caption : settings.captions) {
                // The range is half open, with a little room for rounding. For a clip at 2.0 s
                // lasting 1.5 s, a caption at 2.0 counts and one at 3.5 belongs to whatever
                // follows.
                if (caption.start >= clip.at - 1e-9 && caption.start < clip.at + clip.length - 1e-9) {
                    shown.append(caption.text);
                    if (!first) first = caption.start;
                }
            }
            EXPECT_EQ(shown.join(' '), clip.text);
            ASSERT_TRUE(first);
            EXPECT_DOUBLE_EQ(*first, clip.at);
        }
        // Works out the kept parts from the recorded cuts and compares them with what the editor
        // loaded, so the cuts are followed from the take through the project to the editor.
        const std::vector<Segment> expected = segments(take.cuts, project.meta.duration);
        ASSERT_EQ(settings.segments.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_DOUBLE_EQ(settings.segments[i].start, expected[i].start) << i;
            EXPECT_DOUBLE_EQ(settings.segments[i].end, expected[i].end) << i;
        }
        // The take has at least one cut, as asserted above, so the edited video must be shorter
        // than the movie.
        EXPECT_LT(editor.editedDuration(), project.meta.duration);
        editor.close();
    }

    // Members are destroyed in reverse order: the runner goes first, while its planner, takes and
    // server still exist, and the temporary folder goes last.
    QTemporaryDir dir;
    QWidget cover;
    test::LoopbackHttpServer server;
    std::shared_ptr<test::ScriptedPlanner> planner = std::make_shared<test::ScriptedPlanner>();
    std::shared_ptr<KeptTakes> takes;
    std::unique_ptr<AutoDemoRunner> runner;
};

TEST_F(EndToEndTakes, ATaskRunIsRecordedNarratedAndOpened)
{
    // Pressing Enter submits the form, and the handler writes the saved name into the page.
    // Without preventDefault the submit would load the page again and wipe that text.
    server.serve("/",
        page("<section><h1>Acme</h1><form onsubmit=\"event.preventDefault();"
             "saved.textContent='Saved '+nameField.value\"><input id=nameField placeholder=Name>"
             "</form><p id=saved></p></section>"));
    // In nlohmann::json a braced list whose elements are all pairs starting with a string becomes
    // an object, and other lists become arrays. So "steps" is an array of two objects, within the
    // request's limit of three steps.
    const nlohmann::json plan { { "title", "How to set your name" },
        { "steps",
            { { { "action", "type" }, { "target", "Name" }, { "where", "main" }, { "text", "Ada" },
                  { "say", "Type your name into the field." } },
                { { "action", "press" }, { "target", "Enter" }, { "where", "main" }, { "text", "" },
                    { "say", "Press Enter to save it." } } } },
        { "outro", "Your name is saved." } };
    planner->answerWhenSystemContains("step-by-step tutorial", { QString::fromStdString(plan.dump()) });
    planner->answerWhenSystemContains("You check whether a task", { QStringLiteral("yes") });
    runAndOpen(request("Set the name to Ada"));
}

TEST_F(EndToEndTakes, ASiteTourIsRecordedNarratedAndOpened)
{
    // A start page with two sections and a link to a pricing page, which the tour changes to.
    server.serve("/",
        page(QByteArray("<nav><a href='/pricing'>Pricing</a></nav><section style='height:700px'><h1>Acme "
                        "boards</h1><p>")
            + sectionText("Acme").toUtf8()
            + "</p></section><section style='height:900px'><h2>Reminders</h2><p>"
            + sectionText("Reminders").toUtf8() + "</p></section><div style='height:1200px'></div>"));
    server.serve("/pricing",
        page(QByteArray("<section style='height:900px'><h1>Pricing</h1><p>")
            + sectionText("Every plan").toUtf8()
            + " Plans start at $9 a month.</p><img src='/slow.gif'></section>"));
    // The pricing page finishes loading about a second after the click, which the tour waits out
    // and cuts.
    server.route("/slow.gif", [](const test::HttpRequest&) {
        // The 20 bytes leave in ten pieces of two, 100 ms apart. They are no real GIF, but the
        // page's load event waits for the image request to end whether or not the picture can be
        // decoded.
        test::HttpResponse response;
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/gif")));
        response.body = QByteArray(20, 'x');
        response.trickleBytes = 2;
        response.trickleIntervalMs = 100;
        return response;
    });
    // Three stops for the three sections: two on the start page and one on the pricing page.
    planner->answerWhenSystemContains("You plan the order", { QStringLiteral("{\"stops\": [0, 1, 2]}") });
    // The lines follow the order of the stops, with the closing line last.
    planner->answerWhenSystemContains("You are the narrator",
        { QStringLiteral("Acme boards keep your whole team on one shared page."),
            QStringLiteral("Reminders make sure nothing slips through the cracks."),
            QStringLiteral("Every plan comes with unlimited boards for the team."),
            QStringLiteral("Try Acme boards free today.") });
    // An empty goal without notes is what makes this run a tour.
    runAndOpen(request(""));
}

} // namespace
} // namespace tavelo
