/*
 * Exports edited recordings to MP4 and GIF, then reads the files back to check their format,
 * timing, pictures and what is left on disk after a cancel or an error. The tests of the suite
 * share one generated recording; prepare() cuts it to the kept segments and yields what the
 * exporters take. Exports run behind a QFuture, so a test waits for it before judging the file,
 * and errors surface as exceptions from that wait. The GIF timing test at the end is plain
 * arithmetic.
 */
#include "MediaEngineFixture.h"
#include "capture/MovieProbe.h"

#include "media/CompositionBuilder.h"
#include "media/GifExporter.h"
#include "media/MediaError.h"
#include "media/VideoExporter.h"
#include "render/RenderSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace tavelo;
using namespace tavelo::test;

namespace {

// What one export needs; exportGif also takes the length, while exportMovie does without it.
struct Export {
    BuiltComposition built;
    VideoComposition video;
    double length = 0;
};

// The same segments go into the composition and into the edit settings, so the snapshot's timeline
// matches the media it is drawn over. The build has to come first, because the snapshot needs the
// movie duration it finds.
Export prepare(const FixtureRecording& recording, const std::vector<Segment>& kept, int fps, QSize size)
{
    Export e;
    e.built = buildCompositionBlocking(recording.project, kept);
    EditSettings settings;
    settings.segments = kept;
    const RenderSnapshot snapshot(
        recording.project.meta, settings, {}, e.built.movieDuration, recording.project.folder);
    e.length = snapshot.editedDuration();
    e.video = makeVideoComposition(e.built, std::make_shared<SnapshotBox>(snapshot), fps, size);
    return e;
}

// Frame rate and the number of video packets of a movie or GIF.
struct Timing {
    double frameRate = 0;
    int packets = 0;
};

// Reads the file packet by packet without decoding, so the count is what the container holds. A
// file that cannot be opened gives zeros; avformat_open_input has then already freed the context,
// so there is nothing to close.
Timing videoTiming(const QString& path)
{
    Timing timing;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return timing;
    // Fills in the average frame rate. Packets it reads ahead are handed out again by
    // av_read_frame, so the count misses none.
    avformat_find_stream_info(format, nullptr);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0) {
        timing.frameRate = av_q2d(format->streams[stream]->avg_frame_rate);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) ++timing.packets;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return timing;
}

// The recording is made once for the whole suite. The tests write their exports into its folder,
// so a stray file from one is visible to the next.
class Exports : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        recording = new FixtureRecording(true);
        ASSERT_TRUE(recording->ok);
    }
    static void TearDownTestSuite() { delete recording; }
    static FixtureRecording* recording;
};

FixtureRecording* Exports::recording = nullptr;

} // namespace

TEST_F(Exports, MovieHasTheSizeRateAndLengthAskedForWithItsSoundAlongside)
{
    // 2 + 1 + 2 seconds are kept, so the export should last 5 s and hold 5 × 30 = 150 frames.
    const Export e = prepare(*recording, segments({ { 0, 2 }, { 5, 6 }, { 8, 10 } }), 30, QSize(320, 180));
    const QString path = recording->dir.filePath("out.mp4");
    QFuture<void> future = exportMovie(e.built, e.video, path);
    future.waitForFinished();
    EXPECT_EQ(future.progressValue(), future.progressMaximum());

    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.ok) << movie.error.toStdString();
    ASSERT_EQ(movie.streams.size(), 2u);
    EXPECT_EQ(movie.streams[0].codec, "h264");
    EXPECT_EQ(movie.streams[0].width, 320);
    EXPECT_EQ(movie.streams[0].height, 180);
    EXPECT_EQ(movie.streams[1].codec, "aac");
    const Timing timing = videoTiming(path);
    EXPECT_NEAR(timing.frameRate, 30, 0.01);
    EXPECT_NEAR(timing.packets, 150, 1);
    const double videoSeconds = decodableVideoSeconds(path);
    EXPECT_NEAR(videoSeconds, 5.0, 1.0 / 30);
    int rate = 0;
    const std::vector<float> sound = decodeAudio(path, 0, &rate);
    ASSERT_GT(rate, 0);
    // AAC comes in frames of 1024 samples, so the sound need not end exactly with the picture;
    // 0.04 s at 48 kHz is just under two such frames.
    EXPECT_NEAR(double(sound.size()) / rate, videoSeconds, 0.04);
    // The index is at the front (faststart): "moov" comes before "mdat".
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(1 << 16);
    EXPECT_LT(head.indexOf("moov"), head.indexOf("mdat"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(recording->dir.path()).entryList({ "*.part" }, QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(Exports, MovieIsTheSameFileHoweverManyThreadsMakeIt)
{
    // The pictures are composed on several threads and the sound is written on one of its own, so
    // what reaches the file in which order depends on timing; the file itself must not.
    const Export e = prepare(*recording, segments({ { 0, 2 }, { 5, 7 } }), 30, QSize(320, 180));
    QByteArray first;
    for (int threads : { 1, 4, 2 }) {
        MovieEncoding encoding;
        encoding.threads = threads;
        const QString path = recording->dir.filePath(QStringLiteral("threads-%1.mp4").arg(threads));
        exportMovie(e.built, e.video, path, encoding).waitForFinished();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Without a minimum size, three empty files would count as equal.
        ASSERT_GT(bytes.size(), 1000);
        if (first.isEmpty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << threads << " composing threads";
    }
}

TEST_F(Exports, MovieFramesAreTheComposedPictures)
{
    // With no background and no corners the screen fills the frame, so its frame number reads back.
    Export e = prepare(*recording, segments({ { 3, 4 } }), 30, QSize(320, 192));
    EditSettings settings;
    settings.segments = segments({ { 3, 4 } });
    settings.backgroundKind = BackgroundKind::none;
    settings.cornerRadius = 0;
    settings.shadow = 0;
    settings.showCursor = false;
    settings.overlayMode = OverlayMode::none;
    settings.captionsEnabled = false;
    // Only the instruction is replaced: the frame rate and size from prepare() stay, but the
    // frames are now drawn with the plain settings above.
    e.video.instruction = makeVideoComposition(e.built,
        std::make_shared<SnapshotBox>(
            RenderSnapshot(recording->project.meta, settings, {}, e.built.movieDuration)),
        30, QSize(320, 192))
                              .instruction;
    const QString path = recording->dir.filePath("frames.mp4");
    exportMovie(e.built, e.video, path).waitForFinished();
    // The time is the middle of a frame, away from the rounding at its edges. For i = 10 that is
    // 0.35 s, and as the cut starts at 3 s, or source frame 90, the picture must read 100.
    for (int i : { 0, 10, 29 })
        EXPECT_EQ(frameNumber(frameAt(path, (i + 0.5) / 30)), 90 + i) << i;
}

TEST_F(Exports, CancelledOrFailedExportLeavesTheOldFile)
{
    const Export e = prepare(*recording, segments({ { 0, 10 } }), 30, QSize(320, 180));
    const QString path = recording->dir.filePath("keep.mp4");
    {
        // The inner scope closes the file, so its bytes are written out before the export starts.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the previous export");
    }
    QFuture<void> future = exportMovie(e.built, e.video, path);
    future.cancel();
    // cancel() only asks for a stop; the folder can be judged once the export has really ended.
    future.waitForFinished();
    EXPECT_TRUE(future.isCanceled());
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the previous export");
    EXPECT_EQ(QDir(recording->dir.path()).entryList({ "*.part" }, QDir::Files | QDir::Hidden).size(), 0);

    // The encoder starts while the first frames are drawn; one that cannot start fails the export.
    MovieEncoding unknown;
    unknown.preset = QStringLiteral("no-such-preset");
    // An error in the export is stored in the future and thrown again by waitForFinished(), which
    // is why the wait stands inside the try.
    try {
        exportMovie(e.built, e.video, path, unknown).waitForFinished();
        FAIL() << "an export whose encoder could not start succeeded";
    } catch (const MediaError& error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
    ASSERT_TRUE(old.seek(0));
    EXPECT_EQ(old.readAll(), "the previous export");
    EXPECT_EQ(QDir(recording->dir.path()).entryList({ "*.part" }, QDir::Files | QDir::Hidden).size(), 0);

    try {
        exportMovie(e.built, e.video, recording->dir.filePath("missing/out.mp4")).waitForFinished();
        FAIL() << "an export into a missing folder succeeded";
    } catch (const MediaError& error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
    try {
        exportGif(e.built, e.video, e.length, recording->dir.filePath("missing/out.gif")).waitForFinished();
        FAIL() << "a GIF export into a missing folder succeeded";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.code(), 20);
        EXPECT_EQ(error.message(), "The GIF file could not be created.");
    }
}

// A disk that fills up during an export: the message names the file the user chose, not the
// hidden one the export was being written to.
TEST_F(Exports, AFullDiskNamesTheChosenFile)
{
    const Export e = prepare(*recording, segments({ { 0, 10 } }), 30, QSize(320, 180));
    const QString path = recording->dir.filePath("chosen.mp4");
    // A file size limit makes writes fail the way a full disk does, even for root.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error the exporter can report.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; it may be raised again up to the hard limit, so the old
    // value can be put back without privileges.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The message is kept and checked only after the limit is lifted, since the limit holds for
    // the whole process, including whatever the test program itself writes to files.
    QString message;
    try {
        exportMovie(e.built, e.video, path).waitForFinished();
    } catch (const MediaError& error) {
        message = error.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_FALSE(message.isEmpty()) << "the export failed";
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_FALSE(message.contains(".part")) << message.toStdString();
}

TEST_F(Exports, GifHasOneFrameForEveryFifteenthOfASecond)
{
    struct Case {
        std::vector<Segment> kept;
        int frames;
    };
    // 3 s × 15 = 45 frames, and 0.05 s × 15 = 0.75, which still makes one frame.
    const std::vector<Case> cases { { segments({ { 0, 2 }, { 5, 6 } }), 45 },
        { segments({ { 1, 1.05 } }), 1 } };
    for (const Case& c : cases) {
        const Export e = prepare(*recording, c.kept, kGifFrameRate, gifSize(QSizeF(1920, 1080)).toSize());
        EXPECT_EQ(gifFrameCount(e.length), c.frames);
        const QString path = recording->dir.filePath("out.gif");
        QFuture<void> future = exportGif(e.built, e.video, e.length, path);
        future.waitForFinished();
        const ProbedMovie gif = probeMovie(path);
        ASSERT_TRUE(gif.ok);
        ASSERT_EQ(gif.streams.size(), 1u);
        EXPECT_EQ(gif.streams[0].codec, "gif");
        EXPECT_EQ(gif.streams[0].width, 640);
        EXPECT_EQ(gif.streams[0].height, 360);
        EXPECT_EQ(videoTiming(path).packets, c.frames);
    }
}

TEST(GifTiming, FramesSizesAndTimes)
{
    EXPECT_EQ(gifFrameCount(2.0), 30);
    EXPECT_EQ(gifFrameCount(0.05), 1);
    EXPECT_EQ(gifFrameCount(0), 1);
    EXPECT_DOUBLE_EQ(gifFrameTime(0, 2.0), 0);
    EXPECT_DOUBLE_EQ(gifFrameTime(29, 2.0), 29.0 / 15);
    // Frame 30 would fall at 30 / 15 = 2.0 s, the very end, so the time is held 0.02 s before it.
    EXPECT_DOUBLE_EQ(gifFrameTime(30, 2.0), 1.98);
    EXPECT_EQ(gifSize(QSizeF(1920, 1080)), QSizeF(640, 360));
    EXPECT_EQ(gifSize(QSizeF(1080, 1920)), QSizeF(360, 640));
    EXPECT_EQ(gifSize(QSizeF(1440, 1080)), QSizeF(640, 480));
    EXPECT_EQ(movieFrameCount(5.0, 30), 150);
    // A part of a frame counts as a whole one: 5.01 × 30 = 150.3 gives 151.
    EXPECT_EQ(movieFrameCount(5.01, 30), 151);
    EXPECT_EQ(movieFrameCount(0, 30), 1);
}
