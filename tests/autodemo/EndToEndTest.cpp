// A whole run on the real system under Xvfb: the background demo browser on a fixture page,
// covered by another window, recorded by the capture engine through a take that scrolls the page,
// then assembled into a project that the library lists and the editor opens.
#include "autodemo/AutoDemoRunner.h"
#include "autodemo/CursorTrack.h"
#include "autodemo/WindowRecorder.h"
#include "automation/AbstractDemoBrowser.h"
#include "capture/CaptureBackend.h"
#include "capture/RecordingError.h"
#include "capture/WindowList.h"
#include "core/Clock.h"
#include "editor/EditorModel.h"
#include "editor/PreviewPlayer.h"
#include "media/MediaFixture.h"
#include "media/MovieFile.h"
#include "media/VideoDecoder.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"
#include "support/SavedEnvironment.h"
#include "support/ScriptedPlanner.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace tavelo {
namespace {

// The same colour as the first section of the fixture page, which is what the browser shows before
// the take scrolls.
const QColor pageColour(230, 80, 40);
// Far from the page colour in red (20 against 230), so no pixel can count as both within shareOf's
// tolerance.
const QColor coverColour(20, 110, 60);

// Three sections of 900 px make a page of 2700 px. That leaves room for the take's scroll of 600
// px in a window no taller than the 800 px screen, and the first section alone can fill the view.
QByteArray fixturePage()
{
    QByteArray sections;
    for (const char* colour : { "rgb(230,80,40)", "rgb(40,90,220)", "rgb(240,200,30)" }) {
        sections
            += QByteArray("<section style='height:900px;background:") + colour + "'><h2>Part</h2></section>";
    }
    return "<!doctype html><html><head><meta charset=utf-8><title>Acme</title>"
           "<style>body{margin:0;font:16px sans-serif}h2{margin:0;padding:40px}</style></head><body>"
        + sections + "</body></html>";
}

// Scrolls the page a little while recording, with one narration clip.
class ScrollingTake final : public DemoTakes {
public:
    explicit ScrollingTake(QString clip)
        : clip_(std::move(clip))
    {
    }

    // Stands in for the real takes with a fixed script. The recording starts first, because the
    // cursor track, the clip, the click and the cut are all timed on the recorder's clock; the
    // recorder is stopped before the take is handed back.
    QCoro::Task<AutoDemoTake> recordTaskTake(AutoDemoRunner& runner, TakeInputs inputs) override
    {
        AbstractDemoBrowser& browser = *inputs.browser;
        WindowRecording recording = co_await runner.startWindowRecording(inputs.folder, browser);
        // Using the recording's clock makes track.now() a time within this recording, which is
        // what the clip, click and cut times below rely on.
        CursorTrack track(runner.recordingClock(*recording.recorder));
        AutoDemoTake take;
        take.raw = recording.raw;
        take.recorder = recording.recorder;

        // Each take gets its own copy in its folder, so the fixture itself stays untouched
        // whatever the assembly does with the take's files.
        const QString clip = QDir(inputs.folder).filePath("line-intro.caf");
        QFile::copy(clip_, clip);
        // The length of 1.0 s matches the tone the test generates, and the sleep of 1.2 s lets it
        // end before the pointer moves.
        take.clips.push_back({ clip, track.now(), 1.0, "Here is the Acme page." });
        co_await Clock::shared().sleep(1.2);
        co_await track.glide(QPointF(0.3, 0.4), 0.75);
        // The click is at the point the glide has just reached, so the pointer and the click
        // agree.
        take.clicks.push_back({ track.now(), 0.3, 0.4 });
        const double waitStart = track.now();
        co_await browser.smoothScroll(600, 1.0, false);
        co_await Clock::shared().sleep(1.0);
        // The cut covers the scroll and the second of waiting after it. It lies inside the
        // recording, so a kept part remains on either side of it.
        take.cuts.push_back({ waitStart, track.now() });
        track.sample();
        // The movie goes on past the wait, so that a part after the cut is kept however much the
        // recorder's last frames lag behind the clock on a busy machine.
        co_await Clock::shared().sleep(1.0);
        co_await recording.recorder->stop();
        take.cursor = track.samples();
        co_return take;
    }

    // No coroutine of its own: it returns the task of the other method, whose frame then owns the
    // moved inputs. The runner can therefore ask for either kind of take and get the same script.
    QCoro::Task<AutoDemoTake> recordTourTake(AutoDemoRunner& runner, TakeInputs inputs) override
    {
        return recordTaskTake(runner, std::move(inputs));
    }

private:
    QString clip_;
};

// The share of a picture's pixels within a small distance of a colour.
double shareOf(const QImage& image, const QColor& colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 near = 0;
    // Looks at every fourth pixel in both directions, one in sixteen, which is plenty for large
    // areas of flat colour.
    for (int y = 0; y < rgb.height(); y += 4) {
        for (int x = 0; x < rgb.width(); x += 4) {
            const QColor c = rgb.pixelColor(x, y);
            // Video compression shifts colours slightly, so each channel may be off by up to 29.
            // All three must fit, so a match in one channel alone does not count.
            if (std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30
                && std::abs(c.blue() - colour.blue()) < 30)
                ++near;
        }
    }
    // The added ones keep the divisor above zero for an empty image. For sizes divisible by four
    // they also make a full match come out just under 1: at 1280 by 800 it is 64000 / 64521, about
    // 0.99.
    return double(near) / double((rgb.height() / 4 + 1) * (rgb.width() / 4 + 1));
}

// Whether $DISPLAY is a Wayland desktop's X server: XWayland names its outputs "XWAYLAND<n>".
bool onXWayland()
{
    // xcb_connect returns a connection object even when it fails. The error therefore has to be
    // asked for separately, and the object is released by xcb_disconnect in both cases.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool found = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // The "current" request returns what the server already knows and does not make it probe
        // the outputs again. A null reply, as from a server without RandR, leaves the answer at
        // false.
        xcb_randr_get_screen_resources_current_reply_t* resources
            = xcb_randr_get_screen_resources_current_reply(
                connection, xcb_randr_get_screen_resources_current(connection, root), nullptr);
        if (resources) {
            const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
            for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources); ++i) {
                xcb_randr_get_output_info_reply_t* info = xcb_randr_get_output_info_reply(connection,
                    xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp), nullptr);
                if (!info) continue;
                // The name in the reply has a length and no terminating zero, so the length must
                // be passed along.
                const QByteArray name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                    xcb_randr_get_output_info_name_length(info));
                found = found || name.startsWith("XWAYLAND");
                // xcb allocates each reply with malloc and leaves it to the caller to free.
                std::free(info);
            }
            std::free(resources);
        }
    }
    xcb_disconnect(connection);
    return found;
}

TEST(AutoDemoEndToEnd, ACoveredBrowserIsRecordedIntoAProjectTheEditorOpens)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("Tavelo");
    const QString clip = dir.filePath("clip.caf");
    // The tone lasts one second, the length ScrollingTake gives its clip.
    ASSERT_TRUE(
        test::makeMediaFixture({ "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=24000",
                                   "-c:a", "pcm_f32le", "-f", "caf" },
            clip));
    test::LoopbackHttpServer server;
    server.serve("/", fixturePage());

    // A window of another colour over the whole screen, above the background browser.
    QWidget cover;
    cover.setWindowTitle("Cover");
    cover.setAutoFillBackground(true);
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, coverColour);
    cover.setPalette(palette);
    cover.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    cover.show();
    cover.raise();
    ASSERT_TRUE(test::spinUntil([&] {
        const auto windows = listWindows();
        return std::any_of(windows.begin(), windows.end(), [&](const ListedWindow& w) {
            return w.id == cover.winId() && w.pid == QCoreApplication::applicationPid();
        });
    })) << "the window list shows our window with our process id";

    AutoDemoServices services = AutoDemoServices::system();
    // Only the takes and the projects folder are replaced; the other services stay those of the
    // real system.
    services.takes = std::make_shared<ScrollingTake>(clip);
    services.projectsRoot = [root] { return root; };
    AutoDemoRunner runner(services);

    AutoDemoRequest request;
    request.url = server.url("/");
    request.goal = "Create an invoice";
    request.provider = AIProvider::claude;
    request.style.background = BackgroundKind::solid;
    auto planner = std::make_shared<test::ScriptedPlanner>();
    const auto outcome = test::awaitOutcome(runner.run(request, planner));
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
    }
    ASSERT_TRUE(outcome.value);
    const Project& project = outcome.value->project;
    EXPECT_FALSE(outcome.value->warning);
    EXPECT_EQ(runner.status(), "Done. Opening your demo.");

    // Exactly these three files may remain, so the narration copied into the take's folder must
    // not be left in the project. Hidden files are listed too, so that a leftover starting with a
    // dot is noticed.
    EXPECT_EQ(QDir(project.folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ "edit.json", "meta.json", "screen.mov" }));
    const std::vector<Project> library = listProjects(root);
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library.front().folder, project.folder);
    EXPECT_EQ(project.meta.pixelWidth, 1280);
    EXPECT_EQ(project.meta.pixelHeight, 800);
    // The take's three sleeps alone last 1.2 + 1.0 + 1.0 = 3.2 s, and the glide and the scroll
    // come on top.
    EXPECT_GT(project.meta.duration, 3.0);
    const std::optional<MovieFile> movie = MovieFile::read(project.screenMoviePath());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->videoStreams, 1);
    // The take's narration has to arrive as a single audio stream in the movie.
    EXPECT_EQ(movie->audioStreams, 1);

    EditorModel editor(project);
    QCoro::waitFor(editor.load());
    ASSERT_TRUE(editor.isReady()) << editor.message().toStdString();
    // The player delivers its first picture some time after loading, so the event loop has to run
    // until there is one.
    ASSERT_TRUE(test::spinUntil([&] { return !editor.player().latestFrame().isNull(); }, 20000));
    const QImage frame = editor.player().latestFrame();
    // The page was filmed, not the window that covered it.
    EXPECT_GT(shareOf(frame, pageColour), 0.3);
    EXPECT_LT(shareOf(frame, coverColour), 0.01);
    // One cut in the middle leaves two kept parts, one before the wait and one after it.
    EXPECT_EQ(editor.settings().segments.size(), 2u);
    EXPECT_LT(editor.editedDuration(), project.meta.duration);
    // The frame is saved for a person to look at only when the variable names a folder.
    if (const QByteArray artifacts = qgetenv("TAVELO_ARTIFACTS_DIR"); !artifacts.isEmpty()) {
        frame.save(QDir(QString::fromLocal8Bit(artifacts)).filePath("autodemo-first-frame.png"));
    }
    editor.close();
}

// Tavelo's own windows stay on X11 in a Wayland session (XWayland): the auto demo films its browser
// there, through XComposite, not through the desktop's portal, which would ask the user to choose.
// Run on the test's X server with the session made to look like Wayland, and, as its own CTest
// entry, inside a headless GNOME on the desktop's own XWayland.
TEST(AutoDemoEndToEnd, OnAWaylandSessionTheOwnWindowIsStillFilmedThroughX11)
{
    if (qEnvironmentVariableIsSet("TAVELO_GNOME_PROBLEM"))
        GTEST_SKIP() << "no headless GNOME session with XWayland: "
                     << qEnvironmentVariable("TAVELO_GNOME_PROBLEM").toStdString();
    const test::SavedEnvironment saved { "XDG_SESSION_TYPE", "WAYLAND_DISPLAY" };
    // On a real XWayland the session variables are left as they are and only the server is
    // checked. Otherwise they are set to look like Wayland, while DISPLAY still leads to the
    // test's X server.
    if (qEnvironmentVariableIsSet("TAVELO_XWAYLAND")) {
        ASSERT_TRUE(onXWayland()) << "DISPLAY " << qgetenv("DISPLAY").toStdString() << " is not XWayland";
    } else {
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("WAYLAND_DISPLAY", "wayland-tavelo-test");
    }
    // Without this the test could pass on an ordinary X11 session and prove nothing about Wayland.
    ASSERT_EQ(sessionCaptureBackend(), CaptureBackend::wayland);

    auto coloured = [](QWidget& window, const QColor& colour, QRect geometry) {
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, colour);
        window.setPalette(palette);
        window.setGeometry(geometry);
        window.show();
    };
    QWidget own;
    coloured(own, pageColour, QRect(40, 40, 480, 320));
    QWidget cover;
    coloured(cover, coverColour, QGuiApplication::primaryScreen()->availableGeometry());
    cover.raise();
    ASSERT_TRUE(test::spinUntil([&] {
        const auto windows = listWindows();
        return std::any_of(
            windows.begin(), windows.end(), [&](const ListedWindow& w) { return w.id == own.winId(); });
    }));

    QTemporaryDir dir;
    const QString movie = dir.filePath("raw.mov");
    const std::shared_ptr<WindowRecorder> recorder = AutoDemoServices::system().makeRecorder();
    // The closure is a temporary that lives until awaitOutcome returns, so the coroutine can use
    // its captured references for as long as it is being awaited. The value returned only marks
    // success.
    const auto started = test::awaitOutcome([&]() -> QCoro::Task<bool> {
        co_await recorder->start(movie, std::uint32_t(own.winId()));
        co_return true;
    }());
    if (started.error) {
        try {
            // Only a RecordingError is turned into a message here; another exception goes on to
            // the test framework.
            std::rethrow_exception(started.error);
        } catch (const RecordingError& error) {
            FAIL() << error.message().toStdString();
        }
    }
    EXPECT_GT(recorder->hostStart(), 0);
    // Half a second of recording, so that the frame read at 0.2 s below lies well inside the
    // movie.
    QCoro::waitFor(Clock::shared().sleep(0.5));
    // The recorder has to finish before the decoder opens the file it writes.
    QCoro::waitFor(recorder->stop());
    // The size is that of the small window, 480 by 320, and not that of the cover over the whole
    // screen.
    EXPECT_EQ(recorder->pixelWidth(), 480);
    EXPECT_EQ(recorder->pixelHeight(), 320);
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(movie));
    const QImage frame = decoder.frameAt(0.2);
    // A perfect picture gives 9600 / 9801, about 0.98, so this limit leaves some room for
    // compression at the edges.
    EXPECT_GT(shareOf(frame, pageColour), 0.9);
    EXPECT_LT(shareOf(frame, coverColour), 0.01);
}

} // namespace
} // namespace tavelo
