/*
 * Builds compositions from generated recordings and lists of kept segments, then checks both the
 * pieces laid out and what a reader plays from them. Segments given in recording seconds become
 * pieces of source start, output start and length in ticks, 600 to the second, on the screen,
 * sound and camera tracks. A reader maps an output time back through the pieces, and numbered
 * frames and known tones tell which moment of the recording it found. The last tests write small
 * projects of their own to check a second sound track and movies that are missing or unusable.
 */
#include "MediaEngineFixture.h"
#include "MediaFixture.h"

#include "media/CompositionBuilder.h"
#include "media/MediaError.h"
#include "media/MediaReader.h"
#include "project/SegmentNormalisation.h"
#include "render/RenderSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// Both recordings are made once and live until the last test of the suite, so a test that changed
// one would change it for the tests after it.
class Recordings : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        withCamera = new FixtureRecording(true);
        withoutCamera = new FixtureRecording(false);
        ASSERT_TRUE(withCamera->ok && withoutCamera->ok);
    }
    static void TearDownTestSuite()
    {
        delete withCamera;
        delete withoutCamera;
    }
    static FixtureRecording* withCamera;
    static FixtureRecording* withoutCamera;
};

FixtureRecording* Recordings::withCamera = nullptr;
FixtureRecording* Recordings::withoutCamera = nullptr;

} // namespace

TEST_F(Recordings, ThreeKeptSegmentsLayTheScreenSoundAndCameraPieces)
{
    const BuiltComposition built
        = buildComposition(withCamera->project, segments({ { 0, 2 }, { 5, 6 }, { 8, 10 } })).result();
    EXPECT_EQ(built.durationTicks, 5 * 600);
    EXPECT_EQ(built.screenTrack, 1);
    ASSERT_EQ(built.cameraTrack, 3);
    // The second segment starts at 5 × 600 = 3000 in the recording and plays from 2 × 600 = 1200,
    // after the two seconds of the first.
    const std::vector<EditPiece> kept { { 0, 0, 1200 }, { 3000, 1200, 600 }, { 4800, 1800, 1200 } };
    EXPECT_EQ(built.track(1)->pieces, kept);
    EXPECT_EQ(built.track(10)->pieces, kept);
    // The camera started 0.5 s late and lasts 6 s: camera 0…1.5 plays at output 0.5…2, camera
    // 4.5…5.5 at output 2…3, and nothing of the last segment (recording 8…10 is past its end).
    const std::vector<EditPiece> camera { { 0, 300, 900 }, { 2700, 1200, 600 } };
    // The late start of 0.5 s is 300 ticks: the first camera piece plays from 300, and the second
    // is taken from 3000 − 300 = 2700.
    EXPECT_EQ(built.track(3)->pieces, camera);
}

TEST_F(Recordings, SegmentsAreClampedAndShortPiecesLeftOut)
{
    struct Case {
        std::vector<Segment> kept;
        std::vector<EditPiece> screen;
    };
    // Segments are cut to the recording, so −1…1 keeps 0…1, and one past the end or running
    // backwards leaves no piece and takes no output time. The last two rows both come to 12 ticks,
    // yet 0.02 s is dropped and 0.0201 s kept, so the limit applies to the seconds before they are
    // rounded.
    const std::vector<Case> cases {
        { {}, {} },
        { segments({ { -1, 1 } }), { { 0, 0, 600 } } },
        { segments({ { 9, 12 } }), { { 5400, 0, -1 } } }, // -1: up to the movie's end, checked below
        { segments({ { 11, 12 } }), {} },
        { segments({ { 3, 2 }, { 1, 2 } }), { { 600, 0, 600 } } },
        { segments({ { 0, 0.02 } }), {} },
        { segments({ { 0, 0.0201 } }), { { 0, 0, 12 } } },
    };
    for (const Case& c : cases) {
        const BuiltComposition built = buildCompositionBlocking(withoutCamera->project, c.kept);
        std::vector<EditPiece> expected = c.screen;
        const std::vector<EditPiece>& pieces = built.track(1)->pieces;
        // Stops at the shorter list; a difference in count is left to the comparison below.
        for (size_t i = 0; i < expected.size() && i < pieces.size(); ++i) {
            if (expected[i].length >= 0) continue;
            // The movie holds 10 s of pictures; its sound runs on to the end of its last AAC
            // frame of 1024 samples at 48 kHz, at most 13 ticks later.
            EXPECT_GE(pieces[i].length, 600);
            EXPECT_LE(pieces[i].length, 613);
            // With its range checked, the real length replaces the −1 so that the whole list can
            // be compared.
            expected[i].length = pieces[i].length;
        }
        EXPECT_EQ(pieces, expected) << c.kept.size();
        EXPECT_EQ(built.durationTicks, built.track(1)->endTicks());
        EXPECT_FALSE(built.cameraTrack);
    }
}

TEST_F(Recordings, ReaderGivesTheSourceFrameAtOrBeforeTheMappedTime)
{
    const BuiltComposition built
        = buildCompositionBlocking(withCamera->project, segments({ { 0, 2 }, { 5, 6 }, { 8, 10 } }));
    // Output time → screen frame, camera frame (-1: none, a gap of the camera track).
    struct Case {
        double output;
        int screen;
        int camera;
    };
    // Output 2.51 is 0.51 s into the second segment, so recording 5.51 × 30 = 165.3 gives screen
    // frame 165, and the camera, 15 frames late, shows 150. At exactly 2.0 the later segment
    // already plays: 5 × 30 = 150.
    const std::vector<Case> cases {
        { 0.0, 0, -1 }, { 0.2, 6, -1 }, { 0.5, 15, 0 }, { 1.0, 30, 15 }, { 1.99, 59, 44 }, { 2.0, 150, 135 },
        { 2.51, 165, 150 }, { 3.0, 240, -1 }, { 4.99, 299, -1 },
        { 7.0, 299, -1 }, // past the end: the last kept moment
    };
    // This reader gets the rows as they stand, in ascending output time, so a new row belongs in
    // its sorted place.
    MediaReader sequential(built, MediaReader::Access::sequential);
    for (const Case& c : cases) {
        const SourceFrames frames = sequential.videoFrames(c.output);
        EXPECT_EQ(frameNumber(frames.frame(1)), c.screen) << c.output;
        EXPECT_EQ(frameNumber(frames.frame(3)), c.camera) << c.output;
    }
    // The editor's reader jumps around and must find the same frames.
    std::vector<Case> shuffled = cases;
    // The fixed seed keeps the order the same from run to run, so a failure can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    MediaReader random(built, MediaReader::Access::random);
    // The second round asks for the same times again, starting from wherever the first left the
    // reader.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : shuffled) {
            EXPECT_EQ(frameNumber(random.videoFrame(1, c.output)), c.screen) << c.output;
            EXPECT_EQ(frameNumber(random.videoFrame(3, c.output)), c.camera) << c.output;
        }
    }
}

TEST_F(Recordings, EveryFrameOfAnExportReadInOrderIsTheMappedOne)
{
    const BuiltComposition built
        = buildCompositionBlocking(withoutCamera->project, segments({ { 1, 3 }, { 6, 7 } }));
    MediaReader reader(built);
    // Three kept seconds make 90 frames. The first 60 start at recording second 1, frame 30, and
    // the others at second 6, so i = 60 must give frame 180.
    for (int i = 0; i < 90; ++i) {
        const double output = double(i) / kFixtureFPS;
        const int expected = i < 60 ? 30 + i : 180 + (i - 60);
        ASSERT_EQ(frameNumber(reader.videoFrame(1, output)), expected) << i;
    }
}

// Fault: on a frame exactly at a cut the pointer, zoom and caption followed the earlier segment
// while the picture showed the later one.
TEST_F(Recordings, OverlaysFollowThePictureOnEveryFrameAcrossThreeCuts)
{
    const std::vector<Segment> kept = segments({ { 0, 2 }, { 3, 4.5 }, { 6, 7 }, { 8.5, 10 } });
    const BuiltComposition built = buildCompositionBlocking(withoutCamera->project, kept);
    EditSettings settings;
    settings.segments = kept;
    const RenderSnapshot snapshot(withoutCamera->project.meta, settings, VoiceTrack {}, built.movieDuration);
    MediaReader reader(built);
    // The kept lengths 2, 1.5, 1 and 1.5 add up to 6 s, which is 180 frames.
    const int frames = int(std::lround(snapshot.editedDuration() * kFixtureFPS));
    ASSERT_EQ(frames, 180);
    for (int i = 0; i < frames; ++i) {
        const double output = double(i) / kFixtureFPS;
        const int picture = frameNumber(reader.videoFrame(1, output));
        // The small addend keeps a product just under a whole number, such as 89.9999999, from
        // being floored to the frame before.
        const int overlays = int(std::floor(snapshot.sourceTime(output) * kFixtureFPS + 1e-6));
        ASSERT_EQ(overlays, picture) << "output frame " << i;
    }
    // The seams themselves show the later segment's first frame.
    EXPECT_EQ(frameNumber(reader.videoFrame(1, 2.0)), 90);
    EXPECT_DOUBLE_EQ(snapshot.sourceTime(2.0), 3.0);
    // The first three segments fill 2 + 1.5 + 1 = 4.5 s, so this is the start of the fourth.
    EXPECT_DOUBLE_EQ(snapshot.sourceTime(4.5), 8.5);
}

TEST_F(Recordings, SoundIsLaidInTheSamePieces)
{
    const BuiltComposition built
        = buildCompositionBlocking(withoutCamera->project, segments({ { 0, 2 }, { 5, 6 }, { 8, 10 } }));
    MediaReader reader(built);
    // Output window start → recording second it plays.
    const std::vector<std::pair<double, double>> cases { { 0.2, 0.2 }, { 1.2, 1.2 }, { 2.2, 5.2 },
        { 3.3, 8.3 }, { 4.5, 9.5 } };
    // Each half-second window stays within one piece and one recorded second: output 2.2…2.7 plays
    // recording 5.2…5.7.
    for (const auto& [output, recording] : cases) {
        // 24000 sample frames of two interleaved channels.
        std::vector<float> samples(size_t(0.5 * 48000) * 2);
        reader.readAudio(std::llround(output * 48000), 24000, samples.data());
        EXPECT_NEAR(measuredFrequency(samples, 48000), toneFrequency(recording), 12) << output;
    }
    // Past the end: silence.
    std::vector<float> after(4800 * 2, 1.0f);
    // The output ends at 5 s and this reads from 6 s. The buffer was filled with 1.0, so it passes
    // only if the reader overwrites it even with nothing to play.
    reader.readAudio(6 * 48000, 4800, after.data());
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0.0f);
}

TEST(CompositionBuilder, RecordingWithTwoSoundTracksGetsTracksTenAndEleven)
{
    QTemporaryDir dir;
    Project project;
    project.folder = dir.path();
    ASSERT_TRUE(writeNumberedMovie(project.screenMoviePath(), 1, Qt::gray, 2));
    const BuiltComposition built = buildCompositionBlocking(project, segments({ { 0, 1 } }));
    // Stops the test if a track is missing, as the lines below index both.
    ASSERT_EQ(built.audioTracks().size(), 2u);
    EXPECT_EQ(built.audioTracks()[0]->id, 10);
    EXPECT_EQ(built.audioTracks()[1]->id, 11);
    EXPECT_EQ(built.audioTracks()[1]->sourceStream, 1);
}

TEST(CompositionBuilder, FailuresOfTheScreenMovie)
{
    QTemporaryDir dir;
    Project project;
    project.folder = dir.path();
    // Waiting on the future rethrows the error raised while building, so this covers the
    // asynchronous call; the case below covers the blocking one.
    try {
        buildComposition(project, segments({ { 0, 1 } })).waitForFinished();
        FAIL() << "a missing screen movie was accepted";
    } catch (const MediaError& error) {
        EXPECT_TRUE(error.message().contains("screen.mov")) << error.message().toStdString();
    }

    // One second of a sine tone with no picture stream: a file that exists but cannot serve as the
    // screen.
    ASSERT_TRUE(makeMediaFixture({ "-f", "lavfi", "-i", "sine=d=1" }, project.screenMoviePath()));
    try {
        buildCompositionBlocking(project, segments({ { 0, 1 } }));
        FAIL() << "a movie without video was accepted";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.domain(), "Tavelo");
        EXPECT_EQ(error.code(), 2);
        EXPECT_EQ(error.message(), "The screen recording has no video.");
    }
}

TEST(CompositionBuilder, UnreadableCameraMovieMeansNoCameraTrack)
{
    QTemporaryDir dir;
    Project project;
    project.folder = dir.path();
    // The project claims a camera, so it is the unreadable file and not this flag that leaves the
    // track out.
    project.meta.hasCamera = true;
    ASSERT_TRUE(writeNumberedMovie(project.screenMoviePath(), 1, Qt::gray, 0));
    QFile camera(project.cameraMoviePath());
    ASSERT_TRUE(camera.open(QIODevice::WriteOnly));
    camera.write("not a movie");
    // Closing writes the bytes out before the builder opens the file.
    camera.close();
    // Unlike a failing screen movie, a failing camera movie must not throw; it costs only its own
    // track.
    const BuiltComposition built = buildCompositionBlocking(project, segments({ { 0, 1 } }));
    EXPECT_FALSE(built.cameraTrack);
    EXPECT_EQ(built.tracks.size(), 1u);
}
