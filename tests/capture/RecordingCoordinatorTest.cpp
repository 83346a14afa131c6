#include "capture/CameraRecorder.h"
#include "capture/CaptureTestSupport.h"
#include "capture/MovieProbe.h"
#include "capture/TakeRecovery.h"
#include "capture/X11TestSupport.h"
#include "project/Project.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <string>

using namespace tavelo;
using namespace tavelo::test;

namespace {

bool near(QRgb pixel, QColor expected, int tolerance = 20)
{
    return std::abs(qRed(pixel) - expected.red()) < tolerance
        && std::abs(qGreen(pixel) - expected.green()) < tolerance
        && std::abs(qBlue(pixel) - expected.blue()) < tolerance;
}

std::optional<RecordingMeta> metaOf(const QString& folder)
{
    QFile file(QDir(folder).filePath("meta.json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return decodeRecordingMeta(file.readAll());
}

class RecordingCoordinatorTest : public ::testing::Test {
protected:
    TempHome home;
};

} // namespace

TEST_F(RecordingCoordinatorTest, DisplayTakeRecordsTheScreenThePointerAndItsClicks)
{
    HelperWindow window(QRect(300, 200, 200, 100), QColor(200, 40, 40));
    RecordingCoordinator coordinator;
    movePointer({ 960, 540 });
    QElapsedTimer wall;
    wall.start();
    ASSERT_FALSE(startTake(coordinator, CaptureSource::display()));
    EXPECT_TRUE(coordinator.isRecording());
    // Held as long as a person holds a click, so a pointer sampler kept waiting by a busy machine
    // still sees each press.
    runFor(0.5);
    clickAt({ 400, 250 }, 0.15);
    runFor(0.4);
    clickAt({ 1000, 600 }, 0.15);
    runFor(1.0);
    clickAt({ 20, 20 }); // the press on a Stop button: within the last 0.8 s
    const RecordingResult result = stopTake(coordinator);
    const double wallSeconds = wall.elapsed() / 1000.0;
    EXPECT_FALSE(coordinator.isRecording());

    ASSERT_TRUE(result.project) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty());
    const QString folder = result.project->folder;
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(projectsRoot()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression("^Recording \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d$")
                    .match(QFileInfo(folder).fileName())
                    .hasMatch())
        << folder.toStdString();

    const auto meta = metaOf(folder);
    ASSERT_TRUE(meta);
    EXPECT_EQ(*meta, result.project->meta);
    EXPECT_EQ(meta->pixelWidth, 1920);
    EXPECT_EQ(meta->pixelHeight, 1080);
    EXPECT_EQ(meta->scale, 1.0);
    EXPECT_GT(meta->duration, 1.2);
    // A busy machine starts and stops late, so the movie is bounded by the time the take really
    // took, not by a fixed figure.
    EXPECT_LE(meta->duration, wallSeconds + 0.1);
    EXPECT_FALSE(meta->hasCamera);
    EXPECT_EQ(meta->cameraOffset, 0.0);
    EXPECT_EQ(meta->hasSystemAudio, std::optional<bool>(false));
    ASSERT_EQ(meta->clicks.size(), 2u);
    EXPECT_NEAR(meta->clicks[0].x, 400 / 1920.0, 1e-6);
    EXPECT_NEAR(meta->clicks[0].y, 250 / 1080.0, 1e-6);
    EXPECT_NEAR(meta->clicks[1].x, 1000 / 1920.0, 1e-6);
    EXPECT_NEAR(meta->clicks[1].y, 600 / 1080.0, 1e-6);
    EXPECT_LT(meta->clicks[0].t, meta->clicks[1].t);
    // Sampled all along (125 a second when the machine keeps up), in time order, through the
    // places the pointer was moved to.
    ASSERT_GT(meta->cursor.size(), size_t(meta->duration * 20));
    for (size_t i = 1; i < meta->cursor.size(); ++i)
        ASSERT_GT(meta->cursor[i].t, meta->cursor[i - 1].t);
    auto visited = [&](QPointF root) {
        return std::any_of(meta->cursor.begin(), meta->cursor.end(), [&](const CursorSample& s) {
            return std::abs(s.x - root.x() / 1920) < 1e-9 && std::abs(s.y - root.y() / 1080) < 1e-9;
        });
    };
    EXPECT_TRUE(visited({ 400, 250 }));
    EXPECT_TRUE(visited({ 1000, 600 }));

    const QString movie = QDir(folder).filePath("screen.mov");
    const ProbedMovie probed = probeMovie(movie);
    ASSERT_TRUE(probed.ok);
    ASSERT_EQ(probed.streams.size(), 1u); // no sound asked for
    EXPECT_EQ(probed.streams[0].width, 1920);
    EXPECT_EQ(probed.streams[0].height, 1080);
    EXPECT_FALSE(isFragmented(movie));
    const QImage frame = frameAt(movie, 0.2);
    EXPECT_TRUE(near(frame.pixel(400, 250), QColor(200, 40, 40)));
    EXPECT_FALSE(near(frame.pixel(600, 250), QColor(200, 40, 40)));

    const std::vector<Project> library = listProjects();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].folder, folder);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("meta.journal"))) << "meta.json holds it all";
}

// Fault: presses shorter than the pointer's sampling interval (what xdotool and a touchpad's tap
// make) were lost about half the time, and with them their zooms.
TEST_F(RecordingCoordinatorTest, EveryShortClickReachesTheMeta)
{
    RecordingCoordinator coordinator;
    movePointer({ 500, 400 });
    ASSERT_FALSE(startTake(coordinator, CaptureSource::display()));
    runFor(0.3);
    constexpr int kClicks = 10;
    for (int i = 0; i < kClicks; ++i) {
        clickAt({ 500 + 40 * i, 400 }, 0.002);
        runFor(0.1);
    }
    runFor(1.0); // past the end, where a press is taken for the one on Stop
    const RecordingResult result = stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    const auto meta = metaOf(result.project->folder);
    ASSERT_TRUE(meta);
    std::string seen;
    for (const ClickEvent& click : meta->clicks)
        seen += " (" + std::to_string(click.t) + " s, x " + std::to_string(click.x * 1920) + ")";
    ASSERT_EQ(meta->clicks.size(), size_t(kClicks)) << "clicks:" << seen;
    for (int i = 0; i < kClicks; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(meta->clicks[size_t(i)].x, (500 + 40 * i) / 1920.0, 1e-6);
        EXPECT_NEAR(meta->clicks[size_t(i)].y, 400 / 1080.0, 1e-6);
        // At the press's own moment, whatever the sampler was doing: the clicks are as far apart
        // as the presses were made.
        if (i > 0) {
            EXPECT_GE(meta->clicks[size_t(i)].t - meta->clicks[size_t(i) - 1].t, 0.09);
        }
    }
}

TEST_F(RecordingCoordinatorTest, AreaTakeHasTheAreasSizeAndPicture)
{
    HelperWindow window(QRect(200, 200, 200, 150), QColor(200, 0, 200));
    RecordingCoordinator coordinator;
    movePointer({ 400, 350 });
    ASSERT_FALSE(startTake(coordinator, CaptureSource::ofArea(QRectF(200, 200, 401.7, 301))));
    runFor(1.0);
    const RecordingResult result = stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    const RecordingMeta& meta = result.project->meta;
    EXPECT_EQ(meta.pixelWidth, 400);
    EXPECT_EQ(meta.pixelHeight, 300);
    ASSERT_FALSE(meta.cursor.empty());
    EXPECT_NEAR(meta.cursor.back().x, 200 / 401.7, 1e-6);
    EXPECT_NEAR(meta.cursor.back().y, 150 / 301.0, 1e-6);

    const QString movie = result.project->screenMoviePath();
    const ProbedMovie probed = probeMovie(movie);
    ASSERT_TRUE(probed.ok);
    EXPECT_EQ(probed.streams[0].width, 400);
    EXPECT_EQ(probed.streams[0].height, 300);
    const QImage frame = frameAt(movie, 0.5);
    EXPECT_TRUE(near(frame.pixel(10, 10), QColor(200, 0, 200)));
    EXPECT_TRUE(near(frame.pixel(190, 140), QColor(200, 0, 200)));
    EXPECT_FALSE(near(frame.pixel(300, 250), QColor(200, 0, 200)));
}

TEST_F(RecordingCoordinatorTest, AreaUnderFortyPointsIsRefusedAndLeavesNoFolder)
{
    RecordingCoordinator coordinator;
    for (const QRectF& area : { QRectF(100, 100, 39, 200), QRectF(1890, 100, 300, 300) }) {
        const auto error = startTake(coordinator, CaptureSource::ofArea(area));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RecordingError::Kind::noDisplay);
        EXPECT_EQ(error->message(),
            "No display is available to record. Check Screen Recording permission in your system settings.");
        EXPECT_FALSE(coordinator.isRecording());
        EXPECT_TRUE(entriesOf(projectsRoot()).isEmpty());
    }
    // A later stop finds no take.
    const RecordingResult result = stopTake(coordinator);
    EXPECT_FALSE(result.project);
    EXPECT_TRUE(result.error.isEmpty());
}

TEST_F(RecordingCoordinatorTest, CoveredWindowTakeRecordsOnlyThatWindow)
{
    HelperWindow window(QRect(100, 100, 400, 300), QColor(220, 30, 30));
    window.addPanel(QRect(200, 0, 200, 300), QColor(30, 30, 220));
    HelperWindow cover(QRect(50, 50, 600, 500), QColor(30, 200, 30));
    cover.raise();
    RecordingCoordinator coordinator;
    movePointer({ 300, 250 });
    ASSERT_FALSE(startTake(coordinator, CaptureSource::ofWindow(window.id())));
    runFor(0.6);
    clickAt({ 150, 150 }); // on the cover: no click of the take
    runFor(0.9);
    const RecordingResult result = stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    const RecordingMeta& meta = result.project->meta;
    EXPECT_EQ(meta.pixelWidth, 400);
    EXPECT_EQ(meta.pixelHeight, 300);
    // The pointer rested on the window's centre before the press.
    EXPECT_TRUE(std::any_of(meta.cursor.begin(), meta.cursor.end(),
        [](const CursorSample& s) { return s.x == 0.5 && s.y == 0.5; }));
    EXPECT_TRUE(meta.clicks.empty());

    const QString movie = result.project->screenMoviePath();
    ASSERT_EQ(probeMovie(movie).streams.at(0).width, 400);
    for (double t : { 0.1, 1.0 }) {
        const QImage frame = frameAt(movie, t);
        EXPECT_TRUE(near(frame.pixel(100, 150), QColor(220, 30, 30))) << t;
        EXPECT_TRUE(near(frame.pixel(300, 150), QColor(30, 30, 220))) << t;
    }
}

// Fault: a window resized during its take put the pointer and its clicks off their place in the
// picture.
TEST_F(RecordingCoordinatorTest, ClickOnAResizedWindowLandsOnItsButtonInThePicture)
{
    HelperWindow window(QRect(100, 100, 400, 300), QColor(220, 30, 30));
    window.addPanel(QRect(40, 100, 40, 100), QColor(30, 30, 220)); // the "button"
    RecordingCoordinator coordinator;
    movePointer({ 300, 250 });
    ASSERT_FALSE(startTake(coordinator, CaptureSource::ofWindow(window.id())));
    runFor(0.4);
    window.setGeometry(QRect(100, 100, 200, 300)); // half as wide: fitted between black bars
    runFor(0.4);
    // The pointer rests on the button before the press, so that the sample after the click is of
    // that place however late a busy machine reads it.
    movePointer({ 160, 250 });
    runFor(0.2);
    clickAt({ 160, 250 }); // on the button
    runFor(1.2);
    const RecordingResult result = stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    const RecordingMeta& meta = result.project->meta;
    ASSERT_EQ(meta.clicks.size(), 1u);
    const ClickEvent& click = meta.clicks[0];
    EXPECT_NEAR(click.x, 0.4, 1e-6);
    EXPECT_NEAR(click.y, 0.5, 1e-6);
    const QImage frame = frameAt(result.project->screenMoviePath(), click.t);
    ASSERT_EQ(frame.size(), QSize(400, 300));
    EXPECT_TRUE(near(frame.pixel(int(click.x * 400), int(click.y * 300)), QColor(30, 30, 220)));
    // The pointer samples of that moment go through the same fit.
    const auto sample = std::find_if(
        meta.cursor.begin(), meta.cursor.end(), [&](const CursorSample& s) { return s.t >= click.t; });
    ASSERT_NE(sample, meta.cursor.end());
    EXPECT_NEAR(sample->x, 0.4, 1e-6);
}

TEST_F(RecordingCoordinatorTest, SoundTracksComeComputerFirstAndTheLevelFollowsTheVoice)
{
    RecordingCoordinator coordinator;
    double quietPeak = 0;
    double loudPeak = 0;
    double* peak = &quietPeak;
    QObject::connect(&coordinator, &RecordingCoordinator::levelChanged,
        [&] { *peak = std::max(*peak, coordinator.level()); });
    ASSERT_FALSE(startTake(coordinator, CaptureSource::display(), std::nullopt, QString("tavelo_mic"), true));
    runFor(0.8);
    peak = &loudPeak;
    {
        Tone computer("tavelo_sound", 2.5, 0.5, 440);
        Tone voice("tavelo_mic_feed", 1.5, 0.05, 660);
        // The player takes its time to start on a busy machine: wait for the level to rise.
        for (int i = 0; i < 60 && coordinator.level() < 0.1; ++i)
            runFor(0.05);
        EXPECT_GT(coordinator.level(), 0.1);
        for (int i = 0; i < 100 && !voice.hasEnded(); ++i)
            runFor(0.05);
        EXPECT_TRUE(voice.hasEnded());
        // ... and fall back once the voice stops.
        for (int i = 0; i < 60 && coordinator.level() > 0.05; ++i)
            runFor(0.05);
        EXPECT_LT(coordinator.level(), 0.05);
        for (int i = 0; i < 100 && !computer.hasEnded(); ++i)
            runFor(0.05);
    }
    runFor(0.2);
    const RecordingResult result = stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    EXPECT_EQ(result.project->meta.hasSystemAudio, std::optional<bool>(true));
    EXPECT_LT(quietPeak, 0.05);
    EXPECT_GT(loudPeak, 0.2); // 0.05 full scale: RMS 0.035 × 7

    const QString movie = result.project->screenMoviePath();
    const ProbedMovie probed = probeMovie(movie);
    ASSERT_EQ(probed.streams.size(), 3u);
    EXPECT_TRUE(probed.streams[0].video);
    EXPECT_EQ(probed.streams[1].channels, 2); // computer sound
    EXPECT_EQ(probed.streams[2].channels, 1); // microphone, last
    int rate = 0;
    const std::vector<float> computer = decodeAudio(movie, 0, &rate);
    const std::vector<float> microphone = decodeAudio(movie, 1);
    ASSERT_EQ(rate, 48000);
    // Both tracks span the movie.
    EXPECT_NEAR(double(computer.size()) / rate, result.project->meta.duration, 0.1);
    EXPECT_NEAR(double(microphone.size()) / rate, result.project->meta.duration, 0.1);
    EXPECT_LT(rms(computer, 0, 24000), 0.002);
    EXPECT_LT(rms(microphone, 0, 24000), 0.002);
    const double computerLevel = rms(computer, 0, computer.size());
    const double microphoneLevel = rms(microphone, 0, microphone.size());
    EXPECT_GT(computerLevel, 0.1);
    EXPECT_GT(microphoneLevel, 0.01);
    EXPECT_LT(microphoneLevel, computerLevel / 4);
}

TEST_F(RecordingCoordinatorTest, CameraMovieBeginsAfterTheScreenMovie)
{
    CaptureEnvironment environment;
    environment.cameraInputFormat = "lavfi";
    RecordingCoordinator coordinator(environment);
    ASSERT_FALSE(
        startTake(coordinator, CaptureSource::display(), QString("testsrc2=size=320x240:rate=30,realtime")));
    runFor(1.5);
    const RecordingResult result = stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    const RecordingMeta& meta = result.project->meta;
    EXPECT_TRUE(meta.hasCamera);
    EXPECT_GT(meta.cameraOffset, 0.0);
    EXPECT_LT(meta.cameraOffset, 1.0);
    const QString camera = result.project->cameraMoviePath();
    const ProbedMovie probed = probeMovie(camera);
    ASSERT_TRUE(probed.ok);
    ASSERT_EQ(probed.streams.size(), 1u); // picture only
    EXPECT_EQ(probed.streams[0].codec, "h264");
    EXPECT_EQ(probed.streams[0].width, 320);
    EXPECT_EQ(probed.streams[0].height, 240);
    EXPECT_GT(decodableVideoSeconds(camera), 1.0);
}

TEST_F(RecordingCoordinatorTest, MissingCameraRecordsWithoutOne)
{
    if (CameraRecorder::defaultDevice()) GTEST_SKIP() << "this machine has a camera";
    RecordingCoordinator coordinator;
    ASSERT_FALSE(startTake(coordinator, CaptureSource::display(), QString("/dev/video7")));
    runFor(0.5);
    const RecordingResult result = stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    EXPECT_FALSE(result.project->meta.hasCamera);
    EXPECT_EQ(result.project->meta.cameraOffset, 0.0);
    EXPECT_FALSE(QFile::exists(result.project->cameraMoviePath()));
}

// Fault: a start that never produced a picture was taken for a running take.
TEST_F(RecordingCoordinatorTest, StartWithoutAnyPictureFailsAndLeavesNothing)
{
    PrivateXServer server;
    ASSERT_TRUE(server.isRunning());
    server.pause(); // accepts the connection, never answers
    CaptureEnvironment environment;
    environment.x11Display = server.name();
    RecordingCoordinator coordinator(environment);
    const std::vector<std::pair<CaptureSource, QString>> cases {
        { CaptureSource::display(), "no picture came from the display" },
        { CaptureSource::ofWindow(0x400001), "no picture came from the window" },
    };
    for (const auto& [source, words] : cases) {
        const auto error = startTake(coordinator, source);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RecordingError::Kind::failed);
        EXPECT_TRUE(error->message().contains(words)) << error->message().toStdString();
        EXPECT_FALSE(coordinator.isRecording());
        EXPECT_TRUE(entriesOf(projectsRoot()).isEmpty());
    }
    server.resume();
}

// A start that fails once "screen.mov" exists (the microphone can't be opened) leaves no folder.
TEST_F(RecordingCoordinatorTest, StartFailingAfterTheMovieExistsLeavesNothing)
{
    RecordingCoordinator coordinator;
    const auto error
        = startTake(coordinator, CaptureSource::display(), std::nullopt, QString("no_such_source"), true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "The microphone is not available. Turn the microphone off, or connect one.");
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_TRUE(entriesOf(projectsRoot()).isEmpty());
}

// Fault: a microphone that went away mid-take (a headset unplugged) left the rest of the take
// silent without a word.
TEST_F(RecordingCoordinatorTest, MicrophoneLostMidTakeIsReportedAndThePictureGoesOn)
{
    const QString name = QString("tavelo_headset_%1").arg(QCoreApplication::applicationPid());
    QProcess load;
    load.start("pactl",
        { "load-module", "module-remap-source", "master=tavelo_mic_feed.monitor", "source_name=" + name,
            "source_properties=device.description=Headset" });
    ASSERT_TRUE(load.waitForFinished(20000));
    const QString module = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(module.isEmpty()) << load.readAllStandardError().toStdString();

    RecordingCoordinator coordinator;
    ASSERT_FALSE(startTake(coordinator, CaptureSource::display(), std::nullopt, name, true));
    runFor(1.2);
    ASSERT_EQ(QProcess::execute("pactl", { "unload-module", module }), 0);
    runFor(1.3);
    const RecordingResult result = stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_TRUE(QRegularExpression(
        "^The microphone “Headset” stopped at 0:0[1-9]; the rest of the recording has no voice\\.$")
                    .match(result.warnings[0])
                    .hasMatch())
        << result.warnings[0].toStdString();

    // The picture and the computer's sound went on; the voice track is silence to the picture's
    // end. (A loaded machine may capture the last frames late, so the picture is the measure.)
    const QString movie = result.project->screenMoviePath();
    const double picture = decodableVideoSeconds(movie);
    EXPECT_GT(picture, 2.0);
    ASSERT_EQ(probeMovie(movie).streams.size(), 3u);
    int rate = 0;
    const std::vector<float> voice = decodeAudio(movie, 1, &rate);
    ASSERT_EQ(rate, 48000);
    EXPECT_GE(double(voice.size()) / rate, picture - 0.1);
}

// Faults: a take whose display went away kept counting and ended with no word; an area that a
// change of resolution left off the display repeated its last picture with no word.
TEST_F(RecordingCoordinatorTest, TakeThatLosesItsPicturesEndsAndSaysSo)
{
    struct Case {
        CaptureSource source;
        bool serverKilled; // else the screen shrinks under the area
        QString error;
        int pixelWidth;
    };
    const std::vector<Case> cases {
        { CaptureSource::display(), true, "The display went away during the recording.", 640 },
        { CaptureSource::ofArea(QRectF(400, 300, 200, 150)), false,
            "The display stopped giving pictures, so the recording was stopped.", 200 },
    };
    for (const Case& c : cases) {
        PrivateXServer server;
        ASSERT_TRUE(server.isRunning());
        CaptureEnvironment environment;
        environment.x11Display = server.name();
        RecordingCoordinator coordinator(environment);
        QSignalSpy interrupted(&coordinator, &RecordingCoordinator::interrupted);
        ASSERT_FALSE(startTake(coordinator, c.source));
        runFor(1.3);
        if (c.serverKilled)
            server.kill();
        else
            ASSERT_TRUE(setScreenSize(server.name(), QSize(320, 240)));
        for (int i = 0; i < 100 && interrupted.isEmpty(); ++i)
            runFor(0.05);
        ASSERT_EQ(interrupted.size(), 1) << c.error.toStdString();
        const auto result = interrupted.at(0).at(0).value<RecordingResult>();
        EXPECT_FALSE(coordinator.isRecording());
        EXPECT_EQ(result.error, c.error);
        // What was recorded until then is kept as a project.
        ASSERT_TRUE(result.project);
        EXPECT_GT(decodableVideoSeconds(result.project->screenMoviePath()), 1.0);
        EXPECT_EQ(result.project->meta.pixelWidth, c.pixelWidth);
        EXPECT_FALSE(stopTake(coordinator).project);
    }
}

// Fault: after a change of the display's resolution the grab failed with the connection still up,
// and the take repeated its last picture with no word.
TEST_F(RecordingCoordinatorTest, DisplayTakeFollowsAChangeOfResolution)
{
    PrivateXServer server;
    ASSERT_TRUE(server.isRunning());
    HelperWindow window(QRect(0, 0, 320, 240), QColor(220, 30, 30), server.name());
    CaptureEnvironment environment;
    environment.x11Display = server.name();
    RecordingCoordinator coordinator(environment);
    QSignalSpy interrupted(&coordinator, &RecordingCoordinator::interrupted);
    ASSERT_FALSE(startTake(coordinator, CaptureSource::display()));
    runFor(0.8);
    ASSERT_TRUE(setScreenSize(server.name(), QSize(320, 240)));
    runFor(1.5);
    const RecordingResult result = stopTake(coordinator);
    EXPECT_TRUE(interrupted.isEmpty());
    ASSERT_TRUE(result.project) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.project->meta.pixelWidth, 640);
    const QString movie = result.project->screenMoviePath();
    EXPECT_GT(decodableVideoSeconds(movie), 2.0);
    // First the window in a corner of the display, then the smaller display filling the frame.
    EXPECT_FALSE(near(frameAt(movie, 0.3).pixel(600, 440), QColor(220, 30, 30)));
    const QImage last = frameAt(movie, 10);
    ASSERT_EQ(last.size(), QSize(640, 480));
    EXPECT_TRUE(near(last.pixel(600, 440), QColor(220, 30, 30)));
    EXPECT_TRUE(near(last.pixel(20, 20), QColor(220, 30, 30)));
}

// Fault: an unwritable meta.json still gave a project that then vanished from the library.
TEST_F(RecordingCoordinatorTest, MetaThatCannotBeWrittenIsReportedAndTheMovieKept)
{
    RecordingCoordinator coordinator;
    ASSERT_FALSE(startTake(coordinator, CaptureSource::display()));
    runFor(0.5);
    ASSERT_TRUE(QDir(coordinator.folder()).mkdir("meta.json")); // a folder in its place
    const RecordingResult result = stopTake(coordinator);
    EXPECT_FALSE(result.project);
    EXPECT_TRUE(result.error.contains("meta.json")) << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(coordinator.folder()));
    EXPECT_GT(decodableVideoSeconds(QDir(coordinator.folder()).filePath("screen.mov")), 0.3);

    // Its journal brings it into the library once the file can be written, as the text says.
    EXPECT_TRUE(result.error.contains("will appear in the library once")) << result.error.toStdString();
    ASSERT_TRUE(QDir(coordinator.folder()).rmdir("meta.json"));
    EXPECT_EQ(recoverInterruptedRecordings(projectsRoot()).size(), 1u);
}

// Fault: a full disk was filled to the last byte, leaving no room for meta.json or the movie's end.
TEST_F(RecordingCoordinatorTest, AlmostFullDiskStopsTheTakeWhileThereIsRoomToKeepIt)
{
    std::atomic<std::uint64_t> freeBytes { std::uint64_t(1) << 40 };
    CaptureEnvironment environment;
    environment.freeSpace = [&](const QString& path) {
        EXPECT_TRUE(path.startsWith(projectsRoot())) << path.toStdString();
        return std::optional<std::uint64_t>(freeBytes.load());
    };
    RecordingCoordinator coordinator(environment);
    QSignalSpy interrupted(&coordinator, &RecordingCoordinator::interrupted);
    ASSERT_FALSE(startTake(coordinator, CaptureSource::display()));
    runFor(1.3);
    // Room for the reserve of half a second of take, after more than a second of it.
    freeBytes = ScreenRecorder::diskReserve(0.5);
    for (int i = 0; i < 100 && interrupted.isEmpty(); ++i)
        runFor(0.05);
    ASSERT_EQ(interrupted.size(), 1);
    const auto result = interrupted.at(0).at(0).value<RecordingResult>();
    EXPECT_EQ(result.error, "The disk is almost full, so the recording was stopped.");
    ASSERT_TRUE(result.project) << "everything recorded is kept";
    EXPECT_TRUE(metaOf(result.project->folder));
    EXPECT_GT(decodableVideoSeconds(result.project->screenMoviePath()), 1.0);
    EXPECT_EQ(listProjects().size(), 1u);

    // A take on a disk without its first reserve does not start, and leaves nothing behind.
    freeBytes = ScreenRecorder::diskReserve(0) - 1;
    const QStringList before = entriesOf(projectsRoot());
    const auto error = startTake(coordinator, CaptureSource::display());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "The disk is almost full, so the recording could not start.");
    EXPECT_EQ(entriesOf(projectsRoot()), before);
    EXPECT_GT(ScreenRecorder::diskReserve(3600), ScreenRecorder::diskReserve(0) + 50'000'000)
        << "room for an hour of pointer samples";
}

// Fault: takes within one second (or after the clock was set back) shared a folder, and a failed
// start deleted the earlier recording with it.
TEST_F(RecordingCoordinatorTest, TakesNeverReuseOrRemoveAnEarlierFolder)
{
    const QString root = projectsRoot();
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    for (int s = -1; s <= 3; ++s) {
        const QString folder = root + "/Recording " + now.addSecs(s).toString("yyyy-MM-dd HH.mm.ss");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile movie(folder + "/screen.mov");
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        movie.write("earlier take");
        earlier << folder;
    }
    const QStringList before = entriesOf(root);
    RecordingCoordinator coordinator;
    ASSERT_TRUE(startTake(coordinator, CaptureSource::ofArea(QRectF(0, 0, 10, 10))));
    EXPECT_EQ(entriesOf(root), before);

    ASSERT_FALSE(startTake(coordinator, CaptureSource::display()));
    runFor(0.4);
    const RecordingResult result = stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    EXPECT_FALSE(earlier.contains(result.project->folder));
    EXPECT_EQ(entriesOf(root).size(), before.size() + 1);
    for (const QString& folder : earlier) {
        QFile movie(folder + "/screen.mov");
        ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
        EXPECT_EQ(movie.readAll(), "earlier take");
    }
}

// Run by the test below in a child process, which it then kills.
TEST(RecordingChild, RecordsUntilKilled)
{
    const QString root = qEnvironmentVariable("TAVELO_CAPTURE_CHILD_ROOT");
    if (root.isEmpty()) GTEST_SKIP() << "only run as the child of KilledTakeLeavesAPlayableMovie";
    CaptureEnvironment environment;
    environment.projectsRoot = root;
    RecordingCoordinator coordinator(environment);
    ASSERT_FALSE(startTake(coordinator, CaptureSource::display()));
    std::cout << "started" << std::endl;
    runFor(60);
}

// Fault: a take killed before its stop left a playable movie that the library never listed.
TEST_F(RecordingCoordinatorTest, KilledTakeIsRecoveredWithItsPointer)
{
    const QString root = home.path() + "/killed";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TAVELO_CAPTURE_CHILD_ROOT", root);
    child.setProcessEnvironment(environment);
    child.start(
        QCoreApplication::applicationFilePath(), { "--gtest_filter=RecordingChild.RecordsUntilKilled" });
    QByteArray output;
    while (!output.contains("started") && child.waitForReadyRead(10000))
        output += child.readAllStandardOutput();
    ASSERT_TRUE(output.contains("started")) << output.toStdString();
    runFor(5.0);
    const QStringList folders = entriesOf(root);
    ASSERT_EQ(folders.size(), 1);
    const QString folder = root + "/" + folders[0];
    EXPECT_TRUE(QCoro::waitFor(readLibrary(root)).projects.empty()) << "a running take is not touched";
    // The child writes as fast as it encodes, which a sanitizer build slows down several times:
    // wait for the movie to hold enough seconds rather than for a fixed time.
    QElapsedTimer writing;
    writing.start();
    while (decodableVideoSeconds(folder + "/screen.mov") < 4.5 && writing.elapsed() < 60000)
        runFor(0.5);
    child.kill(); // SIGKILL: nothing gets to finish the movie or write meta.json
    child.waitForFinished();

    const QString movie = folder + "/screen.mov";
    EXPECT_TRUE(isFragmented(movie));
    EXPECT_FALSE(QFile::exists(folder + "/meta.json"));

    const LibraryRead read = QCoro::waitFor(readLibrary(root));
    ASSERT_EQ(read.projects.size(), 1u);
    EXPECT_EQ(read.projects[0].folder, folder);
    EXPECT_EQ(read.message, "An interrupted recording was recovered.");
    const auto meta = metaOf(folder);
    ASSERT_TRUE(meta);
    EXPECT_GE(meta->duration, 4.0);
    EXPECT_GE(decodableVideoSeconds(movie), 4.0);
    EXPECT_EQ(meta->pixelWidth, 1920);
    EXPECT_EQ(meta->pixelHeight, 1080);
    // Sampled all along, up to within half a second of the kill.
    ASSERT_GT(meta->cursor.size(), size_t(meta->duration * 20));
    EXPECT_GT(meta->cursor.back().t, meta->duration - 1.0);
    EXPECT_FALSE(QFile::exists(folder + "/meta.journal"));

    const LibraryRead again = QCoro::waitFor(readLibrary(root));
    EXPECT_EQ(again.projects.size(), 1u);
    EXPECT_TRUE(again.message.isEmpty()) << "said once";
}
