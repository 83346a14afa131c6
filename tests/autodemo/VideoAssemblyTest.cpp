/*
 * Runs the video assembly on small generated media and checks the movie it writes. The suite's
 * setup makes the input movies and clips once in a shared folder, and each test writes its result
 * to a fresh folder of its own. Results are judged from outside: stream counts and length read
 * back from the file, loudness over time spans, decoded frames, and the names left in the output
 * folder. Failures are compared by the message of the exception thrown.
 */
#include "autodemo/VideoAssembly.h"
#include "capture/RecordingError.h"
#include "media/AudioDecoder.h"
#include "media/MediaError.h"
#include "media/MovieFile.h"
#include "media/MovieWriter.h"
#include "media/VideoDecoder.h"
#include "net/PlannerError.h"

#include "media/MediaFixture.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace tavelo {
namespace {

using test::makeMediaFixture;

// A 6-second silent window movie and narration clips of plain tones (at 1/8 of full scale, an RMS
// of 0.088), made by ffmpeg.
class VideoAssemblyTest : public ::testing::Test {
protected:
    // An ASSERT that fails returns from this function at once, so the fixtures after it are not
    // made.
    static void SetUpTestSuite()
    {
        shared_ = new QTemporaryDir;
        QString error;
        ASSERT_TRUE(
            makeMediaFixture({ "-f", "lavfi", "-i", "testsrc=size=320x200:rate=30:duration=6", "-c:v",
                                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mov" },
                shared_->filePath("raw.mov"), &error))
            << error.toStdString();
        // Kokoro's form (24 kHz float) and a system voice's (22,050 Hz 16-bit).
        ASSERT_TRUE(
            makeMediaFixture({ "-f", "lavfi", "-i", "sine=frequency=440:duration=2.5:sample_rate=24000",
                                 "-c:a", "pcm_f32le", "-f", "caf" },
                shared_->filePath("long.caf"), &error));
        ASSERT_TRUE(makeMediaFixture({ "-f", "lavfi", "-i", "sine=frequency=660:duration=1:sample_rate=22050",
                                         "-c:a", "pcm_s16le", "-f", "caf" },
            shared_->filePath("short.caf"), &error));
        ASSERT_TRUE(makeMediaFixture({ "-f", "lavfi", "-i", "sine=frequency=550:duration=3:sample_rate=24000",
                                         "-c:a", "pcm_f32le", "-f", "caf" },
            shared_->filePath("three.caf"), &error));
        // A movie with an audio stream and no video stream, the input for the case where there is
        // no picture to assemble.
        ASSERT_TRUE(makeMediaFixture({ "-f", "lavfi", "-i", "sine=duration=1", "-f", "mov", "-c:a", "aac" },
            shared_->filePath("sound-only.mov"), &error));
    }
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
    }

    static QString fixture(const QString& name) { return shared_->filePath(name); }
    QString output() const { return folder_.filePath("screen.mov"); }
    // Hidden files are listed too, so a temporary file with a leading dot would also show up as a
    // leftover.
    QStringList folderFiles() const { return QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden); }

    // Root-mean-square level of the output's sound between two times.
    double level(double from, double to) const
    {
        // The sound is decoded as 48 kHz mono, so one float is one moment in time: a span of 0.8 s
        // is about 38,400 samples. The buffer starts as zeros, so whatever the read does not fill
        // counts as silence. The span must not be empty, as the sum is divided by its sample
        // count.
        AudioDecoder decoder(48000, 1);
        QString error;
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. After a failed open the test is marked as failed but the function still goes on.
        EXPECT_TRUE(decoder.open(output(), -1, &error)) << error.toStdString();
        const int count = int((to - from) * 48000);
        std::vector<float> samples(size_t(count), 0.0f);
        decoder.read(std::llround(from * 48000), count, samples.data());
        double sum = 0;
        for (float s : samples) {
            sum += double(s) * s;
        }
        return std::sqrt(sum / count);
    }

    // Static because the suite hooks that create and delete it run outside any one test. folder_
    // is an ordinary member, so each test gets an empty output folder.
    static QTemporaryDir* shared_;
    QTemporaryDir folder_;
};

QTemporaryDir* VideoAssemblyTest::shared_ = nullptr;

TEST_F(VideoAssemblyTest, ClipsFollowOneAnotherAtTheirTimes)
{
    const double duration = prepareVideoBlocking(
        fixture("raw.mov"), { { fixture("long.caf"), 1.0 }, { fixture("short.caf"), 2.0 } }, output());
    EXPECT_NEAR(duration, 6.0, 0.05);

    const std::optional<MovieFile> movie = MovieFile::read(output());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->videoStreams, 1);
    EXPECT_EQ(movie->audioStreams, 1);
    EXPECT_EQ(movie->width, 320);
    EXPECT_NEAR(movie->duration, 6.0, 0.1);

    // The first clip plays 1.0–3.5 s; the second, due at 2.0 s, waits for it and plays 3.5–4.5 s.
    EXPECT_LT(level(0.1, 0.9), 0.01);
    // The spans stay 0.1 s clear of each clip's edges, so small shifts at a start or end don't
    // count. The limits lie on either side of the fixtures' level: a tone of about 0.088 is above
    // 0.05, and silence is below 0.01.
    EXPECT_GT(level(1.1, 3.4), 0.05);
    EXPECT_GT(level(3.6, 4.4), 0.05);
    EXPECT_LT(level(4.6, 5.9), 0.01);
    // Only the movie is left: nothing half-written beside it.
    EXPECT_EQ(folderFiles(), QStringList({ "screen.mov" }));
}

TEST_F(VideoAssemblyTest, ClipsAreCutAtTheMoviesEnd)
{
    // Only the first second of the three-second tone fits before the end at 6.0 s. The other two
    // clips are due at or after that end, so they must neither be heard nor make the movie longer.
    prepareVideoBlocking(fixture("raw.mov"),
        { { fixture("three.caf"), 5.0 }, { fixture("short.caf"), 6.0 }, { fixture("short.caf"), 9.0 } },
        output());
    EXPECT_LT(level(0.2, 4.9), 0.01);
    EXPECT_GT(level(5.1, 5.95), 0.05);
    const std::optional<MovieFile> movie = MovieFile::read(output());
    ASSERT_TRUE(movie);
    // The sound ends with the picture (give or take one coded block of sound).
    EXPECT_LT(movie->duration, 6.0 + 0.05);
}

TEST_F(VideoAssemblyTest, WithoutClipsTheMovieHasItsPictureOnly)
{
    const double duration = prepareVideoBlocking(fixture("raw.mov"), {}, output());
    const std::optional<MovieFile> raw = MovieFile::read(fixture("raw.mov"));
    const std::optional<MovieFile> movie = MovieFile::read(output());
    ASSERT_TRUE(raw && movie);
    // With no clips there is no audio stream at all, rather than a silent one.
    EXPECT_EQ(movie->audioStreams, 0);
    EXPECT_EQ(movie->videoStreams, 1);
    EXPECT_NEAR(movie->duration, raw->duration, 0.02);
    EXPECT_NEAR(duration, raw->duration, 0.02);

    // The picture is the raw movie's, frame for frame.
    VideoDecoder before;
    VideoDecoder after;
    ASSERT_TRUE(before.open(fixture("raw.mov")));
    ASSERT_TRUE(after.open(output()));
    // Frames are compared for exact equality, which a lossy re-encoding of the picture would be
    // very unlikely to pass. The times cover the start, the middle and a point just before the
    // end.
    for (const double t : { 0.0, 2.5, 5.9 }) {
        EXPECT_EQ(before.frameAt(t), after.frameAt(t)) << t;
    }
}

TEST_F(VideoAssemblyTest, FailuresLeaveNoHalfMovie)
{
    // Plain text stands at the output path before the failing calls, so both a deleted and an
    // overwritten file would be noticed below.
    QFile old(output());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the movie of an earlier try");
    old.close();

    // Turns a thrown exception into its message. An empty string means that the call returned
    // normally, which is why the checks below ask whether the result is empty.
    const auto failure = [this](const QString& raw, std::vector<ClipPlacement> clips) -> QString {
        try {
            prepareVideoBlocking(raw, clips, output());
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    };
    EXPECT_EQ(failure(fixture("sound-only.mov"), {}),
        "No display is available to record. Check Screen Recording permission in your system settings.");
    EXPECT_FALSE(failure(fixture("missing.mov"), {}).isEmpty());
    // The first clip is good and the second is missing, so one usable clip is not enough for the
    // call to succeed.
    EXPECT_FALSE(failure(fixture("raw.mov"), { { fixture("long.caf"), 1.0 }, { fixture("gone.caf"), 2.0 } })
                     .isEmpty());
    // The earlier movie is untouched by every failure.
    QFile kept(output());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the movie of an earlier try");
    kept.close();
    EXPECT_EQ(folderFiles(), QStringList({ "screen.mov" }));

    // A clip without sound is left out, not an error.
    EXPECT_TRUE(failure(fixture("raw.mov"), { { fixture("raw.mov"), 1.0 } }).isEmpty());

    // The successful run also leaves just the one file under the output name.
    EXPECT_EQ(folderFiles(), QStringList({ "screen.mov" }));
}

TEST_F(VideoAssemblyTest, TheWorkRunsOffTheCallersThread)
{
    const auto outcome
        = test::awaitOutcome(prepareVideo(fixture("raw.mov"), { { fixture("short.caf"), 0.5 } }, output()));
    // The error is checked first and the optional value next, so the duration is read only when
    // there is one.
    ASSERT_FALSE(outcome.error);
    const std::optional<double> duration = outcome.value;
    ASSERT_TRUE(duration);
    EXPECT_NEAR(*duration, 6.0, 0.05);
}

} // namespace
} // namespace tavelo
