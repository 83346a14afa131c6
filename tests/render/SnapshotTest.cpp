/*
 * Builds small snapshots from a recording's facts, edit settings, a voice and the movie's length,
 * and checks what each one works out from them: cursor and camera tracks at 60 entries a second,
 * mouth shapes, the caption at a time, and the mapping between output and source time. Small
 * helpers supply a plain recording and kept segments, and each test adds only the inputs it is
 * about. Track values are compared whole, or read at a time through sampleTrack. One test goes
 * through a real movie file, made on the spot, to tie the voice analysis to the mouth.
 */
#include "render/RenderSnapshot.h"

#include "media/MediaFixture.h"
#include "media/VoiceAnalysis.h"
#include "render/FrameTracks.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace tavelo {
namespace {

// Passed as the movie's length, it never wins against the recording's own duration, so that
// duration alone sets the track length.
constexpr double unknownLength = std::numeric_limits<double>::infinity();

// Has no cursor samples and no clicks; a test that needs them adds them to the returned value.
RecordingMeta recording(double duration)
{
    RecordingMeta meta;
    meta.pixelWidth = 1920;
    meta.pixelHeight = 1080;
    meta.scale = 2;
    meta.duration = duration;
    return meta;
}

Segment segment(double start, double end)
{
    return Segment { QUuid::createUuid(), start, end };
}

EditSettings withSegments(std::vector<Segment> segments)
{
    EditSettings settings;
    settings.segments = std::move(segments);
    return settings;
}

TEST(RenderSnapshot, CopiesTheRecordingFactsAndClickTimes)
{
    RecordingMeta meta = recording(10);
    // The clicks are out of time order on purpose: the expected list keeps the stored order, so
    // sorting them would fail here.
    meta.clicks = { { 3.5, 0.1, 0.2 }, { 1.25, 0.5, 0.5 } };
    const RenderSnapshot snapshot(meta, EditSettings {}, VoiceTrack {}, 10, "/tmp/rec");
    EXPECT_EQ(snapshot.pixelWidth(), 1920);
    EXPECT_EQ(snapshot.pixelHeight(), 1080);
    EXPECT_EQ(snapshot.displayScale(), 2);
    EXPECT_EQ(snapshot.duration(), 10);
    EXPECT_EQ(snapshot.folder(), "/tmp/rec");
    EXPECT_EQ(snapshot.clickTimes(), (std::vector<double> { 3.5, 1.25 }));
    EXPECT_EQ(snapshot.settings(), EditSettings {});
}

TEST(RenderSnapshot, TracksHoldTwoMoreThanTheWholeFrames)
{
    // The shorter of the two lengths decides: 10 s gives 10 × 60 + 2 = 602 entries, and an empty
    // recording still has 2.
    for (const auto& [duration, movie, count] : std::vector<std::tuple<double, double, std::size_t>> {
             { 10, 10, 602 }, { 0, 0, 2 }, { 10, unknownLength, 602 },
             // A meta that claims more than the movie holds is bounded by the movie.
             { 100, 10, 602 } }) {
        const RenderSnapshot snapshot(recording(duration), EditSettings {}, VoiceTrack {}, movie);
        for (const auto* track : { &snapshot.cursorX(), &snapshot.cursorY(), &snapshot.cameraScale(),
                 &snapshot.cameraX(), &snapshot.cameraY() })
            EXPECT_EQ(track->size(), count) << "duration " << duration << ", movie " << movie;
    }
}

TEST(RenderSnapshot, CursorPathWithoutSamplesIsTheCentre)
{
    const RenderSnapshot snapshot(recording(2), EditSettings {}, VoiceTrack {}, 2);
    EXPECT_EQ(snapshot.cursorX(), std::vector<float>(122, 0.5f));
    EXPECT_EQ(snapshot.cursorY(), std::vector<float>(122, 0.5f));
}

TEST(RenderSnapshot, OneCursorSampleHoldsEverywhere)
{
    RecordingMeta meta = recording(2);
    // The sample lies in the middle of the recording, so the frames before it are checked as well
    // as those after it. The 122 entries are 2 × 60 + 2.
    meta.cursor = { { 1.0, 0.25, 0.75 } };
    const RenderSnapshot snapshot(meta, EditSettings {}, VoiceTrack {}, 2);
    EXPECT_EQ(snapshot.cursorX(), std::vector<float>(122, 0.25f));
    EXPECT_EQ(snapshot.cursorY(), std::vector<float>(122, 0.75f));
}

TEST(RenderSnapshot, CursorPathInterpolatesBetweenSamplesAndHoldsTheEnds)
{
    RecordingMeta meta = recording(3);
    meta.cursor = { { 0.5, 0.0, 1.0 }, { 1.5, 1.0, 0.0 }, { 1.5, 0.2, 0.2 }, { 2.0, 0.2, 0.2 } };
    EditSettings settings;
    // Smoothing would blur the corners and the jump at 1.5 s, so it is turned off to compare the
    // bare interpolation. The times below all fall on whole frames, such as 1.25 × 60 = 75, so
    // sampleTrack adds no blending of its own.
    settings.cursorSmoothing = 0;
    const RenderSnapshot snapshot(meta, settings, VoiceTrack {}, 3);
    const struct {
        double t, x, y;
    } cases[] = { { 0, 0, 1 }, { 0.5, 0, 1 }, { 1.0, 0.5, 0.5 }, { 1.25, 0.75, 0.25 },
        // Two samples at the same time: the later one wins from then on.
        { 1.5, 0.2, 0.2 }, { 3.0, 0.2, 0.2 } };
    for (const auto& c : cases) {
        EXPECT_NEAR(sampleTrack(snapshot.cursorX(), c.t), c.x, 1e-6) << "t = " << c.t;
        EXPECT_NEAR(sampleTrack(snapshot.cursorY(), c.t), c.y, 1e-6) << "t = " << c.t;
    }
}

TEST(RenderSnapshot, CursorSmoothingOfOneUnitIsNinetyMilliseconds)
{
    RecordingMeta meta = recording(3);
    // The cursor rests, jumps within 10 ms and rests again, which gives the smoothing a sharp edge
    // to spread out.
    meta.cursor = { { 0, 0.1, 0.9 }, { 1.0, 0.1, 0.9 }, { 1.01, 0.8, 0.3 }, { 3, 0.8, 0.3 } };
    EditSettings raw;
    raw.cursorSmoothing = 0;
    EditSettings smoothed; // the default 0.6
    const RenderSnapshot plain(meta, raw, VoiceTrack {}, 3);
    const RenderSnapshot smooth(meta, smoothed, VoiceTrack {}, 3);
    // Exact equality: the smoothing must run on the finished per-frame track, with a time constant
    // of 0.6 × 0.09 = 0.054 s.
    EXPECT_EQ(smooth.cursorX(), smoothTrack(plain.cursorX(), 0.6 * 0.09));
    EXPECT_EQ(smooth.cursorY(), smoothTrack(plain.cursorY(), 0.6 * 0.09));
    // Guards against both snapshots being left unsmoothed or both being smoothed.
    EXPECT_NE(smooth.cursorX(), plain.cursorX());
}

TEST(RenderSnapshot, ZoomTracksComeFromTheSettings)
{
    EditSettings settings;
    // At scale 2 the view is half the picture wide, so a focus of 0 is moved to 0.25 to keep the
    // view inside. At 2 s the move in is over (1 + 0.65), and at 4 s the move out is over too (3 +
    // 0.65).
    settings.zooms = { ZoomRegion { QUuid::createUuid(), 1, 3, 0, 0, 2 } };
    const RenderSnapshot snapshot(recording(5), settings, VoiceTrack {}, 5);
    EXPECT_NEAR(sampleTrack(snapshot.cameraScale(), 2), 2, 1e-6);
    EXPECT_NEAR(sampleTrack(snapshot.cameraX(), 2), 0.25, 1e-6);
    EXPECT_NEAR(sampleTrack(snapshot.cameraY(), 2), 0.25, 1e-6);
    EXPECT_EQ(sampleTrack(snapshot.cameraScale(), 4), 1);
}

// The time is an output time in the first table and a source time in the second; the expected
// value is on the other side.
struct MappingCase {
    double time;
    double expected;
};

// Kept segments 0–2 and 5–6 of a 10 s recording.
class OutputToSourceTable : public testing::TestWithParam<MappingCase> { };
// A class of its own, because cases instantiated for a shared one would run through both tests,
// and each list holds for one direction only.
class SourceToOutputTable : public testing::TestWithParam<MappingCase> { };

// The edited result lasts 3 s: output 0–2 shows source 0–2, and output 2–3 shows source 5–6.
// Output 2.5 is thus 0.5 s into the second piece, source 5.5.
RenderSnapshot twoPieces()
{
    return RenderSnapshot(recording(10), withSegments({ segment(0, 2), segment(5, 6) }), VoiceTrack {}, 10);
}

TEST_P(OutputToSourceTable, MapsThroughTheKeptSegments)
{
    EXPECT_DOUBLE_EQ(twoPieces().sourceTime(GetParam().time), GetParam().expected)
        << "output " << GetParam().time;
}

TEST_P(SourceToOutputTable, MapsThroughTheKeptSegments)
{
    EXPECT_DOUBLE_EQ(twoPieces().outputTime(GetParam().time), GetParam().expected)
        << "source " << GetParam().time;
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputToSourceTable,
    testing::Values(MappingCase { 0, 0 }, MappingCase { 1, 1 },
        MappingCase { 2.0, 5.0 }, // a seam belongs to the later segment, as in the picture
        MappingCase { 1.999, 1.999 }, MappingCase { 2.5, 5.5 }, MappingCase { 3, 6 },
        MappingCase { 9, 6 }, // past the end: the last segment's end
        MappingCase { -1, 0 }));

INSTANTIATE_TEST_SUITE_P(Cases, SourceToOutputTable,
    testing::Values(MappingCase { 0, 0 }, MappingCase { 1.5, 1.5 },
        MappingCase { 3.0, 2.0 }, // inside a cut: where the next piece starts
        MappingCase { 5.5, 2.5 }, MappingCase { 6, 3 },
        MappingCase { 10, 3.0 }, // past the end: the edited duration
        MappingCase { -1, 0 }));

// The two directions differ when nothing is kept: output times pass through as source times, while
// every source time asked for maps to 0, as the edited duration is 0.
TEST(RenderSnapshot, WithoutKeptSegmentsTimesPassUnchanged)
{
    const RenderSnapshot snapshot(recording(10), EditSettings {}, VoiceTrack {}, 10);
    EXPECT_EQ(snapshot.sourceTime(4.25), 4.25);
    EXPECT_EQ(snapshot.outputTime(4.25), 0);
    EXPECT_EQ(snapshot.editedDuration(), 0);
}

TEST(RenderSnapshot, MapsTimeThroughTheSegmentsThePlayerPlays)
{
    // A sliver between two pieces and a last piece reaching past the movie's end: the player
    // drops the sliver and stops at the movie's end, and so must the mapping.
    const EditSettings settings = withSegments({ segment(0, 4), segment(4.5, 4.51), segment(6, 12) });
    // The recording claims 12 s but the movie has 10, so the last piece becomes 6–10 and the
    // edited length is 4 + 4 = 8 s.
    const RenderSnapshot snapshot(recording(12), settings, VoiceTrack {}, 10);

    EXPECT_DOUBLE_EQ(snapshot.editedDuration(), 8.0);
    // Half a second into the last piece. Had the sliver been kept, this would be 6.49.
    EXPECT_DOUBLE_EQ(snapshot.sourceTime(4.5), 6.5);
    EXPECT_DOUBLE_EQ(snapshot.sourceTime(8.0), 10.0);
    EXPECT_DOUBLE_EQ(snapshot.sourceTime(9.0), 10.0);
    // A time inside the dropped sliver is treated like one inside a cut: it gives the place where
    // the next piece starts.
    EXPECT_DOUBLE_EQ(snapshot.outputTime(4.505), 4.0);
    EXPECT_DOUBLE_EQ(snapshot.outputTime(7.0), 5.0);
    EXPECT_DOUBLE_EQ(snapshot.outputTime(11.0), 8.0);
    // Stops the test here on a wrong count, since the next check reads the second element.
    ASSERT_EQ(snapshot.keptSegments().size(), 2u);
    EXPECT_EQ(snapshot.keptSegments()[1].end, 10.0);
    // What the user made stays as it is: equality and undo work on the stored list.
    EXPECT_EQ(snapshot.settings().segments, settings.segments);
}

TEST(RenderSnapshot, MapsOnTheCompositionsTickGrid)
{
    const RenderSnapshot snapshot(
        recording(10), withSegments({ segment(1.0004, 3.0004), segment(5.0009, 6) }), VoiceTrack {}, 10);
    // 1.0004 s is tick 600 (1.0 s); 5.0009 s is tick 3001.
    EXPECT_DOUBLE_EQ(snapshot.sourceTime(0), 1.0);
    // The first piece runs from tick 600 to tick 1800, exactly 2 s, so output 2.5 is 0.5 s after
    // tick 3001. Ends are rounded to the nearest tick just as starts are.
    EXPECT_DOUBLE_EQ(snapshot.sourceTime(2.5), 5.0 + 1.0 / 600 + 0.5);
    // The second piece is one tick short of a second, as it starts at 3001 and ends at 3600.
    EXPECT_DOUBLE_EQ(snapshot.editedDuration(), 2.0 + 1 - 1.0 / 600);
}

TEST(RenderSnapshot, CaptionAtATime)
{
    EditSettings settings;
    const CaptionItem first { QUuid::createUuid(), 1, 3, "First" };
    const CaptionItem overlapping { QUuid::createUuid(), 2, 4, "Overlapping" };
    settings.captions = { first, overlapping };
    const RenderSnapshot snapshot(recording(10), settings, VoiceTrack {}, 10);

    EXPECT_FALSE(snapshot.caption(0.5).has_value());
    EXPECT_EQ(snapshot.caption(1.0), first);
    EXPECT_EQ(snapshot.caption(2.5), first); // the first in stored order wins
    EXPECT_EQ(snapshot.caption(3.0), overlapping); // the end is not covered
    EXPECT_FALSE(snapshot.caption(4.0).has_value());

    // The existing snapshot keeps the settings it was built with, so the switch is checked on a
    // new one.
    settings.captionsEnabled = false;
    EXPECT_FALSE(RenderSnapshot(recording(10), settings, VoiceTrack {}, 10).caption(2.5).has_value());
}

TEST(RenderSnapshot, MouthIsClosedWithoutAVoice)
{
    const RenderSnapshot snapshot(recording(10), EditSettings {}, VoiceTrack {}, 10);
    EXPECT_TRUE(snapshot.envelope().empty());
    EXPECT_TRUE(snapshot.mouthShapes().empty());
    EXPECT_EQ(snapshot.mouthShape(5), 0);
}

TEST(RenderSnapshot, VoiceTracksComeFromTheVoice)
{
    const VoiceTrack voice { { 0.0f, 0.5f, 0.5f, 0.9f }, { 0.5f, 0.5f, 0.1f, 0.5f } };
    const RenderSnapshot snapshot(recording(1), EditSettings {}, voice, 1);
    EXPECT_EQ(snapshot.envelope(), voice.level);
    EXPECT_EQ(snapshot.mouthShapes(), mouthShapes(voice.level, voice.bright));
}

// Looks far into the recording because a wrong voice frame rate drifts with time. Voice frames are
// 266 samples at 16 kHz, about 60.15 a second; counting them as 60 would read the entry for about
// 568.6 s at 570 s, still silence, and the mouth would stay closed.
TEST(RenderSnapshot, MouthOpensWithTheVoiceTenMinutesIn)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("screen.mov");
    QString error;
    // Ten minutes of silence with two seconds of voice at 9:30.
    ASSERT_TRUE(
        test::makeMediaFixture({ "-f", "lavfi", "-i", "color=c=black:s=16x16:r=1:d=600", "-f", "lavfi", "-i",
                                   "aevalsrc='if(between(t,570,572),0.5*sin(2*PI*220*t),0)':s=16000:d=600",
                                   "-c:v", "libx264", "-c:a", "pcm_s16le" },
            movie, &error))
        << error.toStdString();
    const VoiceTrack voice = readVoiceTrack(movie);
    // An empty voice would leave the mouth closed throughout, so the checks below would say
    // nothing about timing.
    ASSERT_FALSE(voice.empty());
    const RenderSnapshot snapshot(recording(600), EditSettings {}, voice, 600);

    const double frame = 1.0 / 60;
    EXPECT_EQ(snapshot.mouthShape(570 - frame), 0);
    EXPECT_NE(snapshot.mouthShape(570 + frame), 0);
    EXPECT_NE(snapshot.mouthShape(571.9), 0);
    // Twenty frames, a third of a second, leave time for the last shape's five-frame hold to run
    // out.
    EXPECT_EQ(snapshot.mouthShape(572 + 20 * frame), 0);
}

// Equal addresses show that a copy refers to the same tracks and settings. Copied vectors would
// have buffers of their own.
TEST(RenderSnapshot, CopiesShareTheirTracks)
{
    RecordingMeta meta = recording(60);
    meta.cursor = { { 0, 0.1, 0.1 }, { 60, 0.9, 0.9 } };
    const RenderSnapshot snapshot(meta, EditSettings {}, VoiceTrack {}, 60);
    const RenderSnapshot copy = snapshot;
    EXPECT_EQ(copy.cursorX().data(), snapshot.cursorX().data());
    EXPECT_EQ(copy.cameraScale().data(), snapshot.cameraScale().data());
    EXPECT_EQ(&copy.settings(), &snapshot.settings());
}

// Even with no duration the tracks have their two entries, centred and at full view, so they can
// be sampled like those of a real recording.
TEST(RenderSnapshot, DefaultIsAnEmptyRecording)
{
    const RenderSnapshot snapshot;
    EXPECT_EQ(snapshot.duration(), 0);
    EXPECT_EQ(snapshot.cursorX(), std::vector<float>(2, 0.5f));
    EXPECT_EQ(snapshot.cameraScale(), std::vector<float>(2, 1.0f));
    EXPECT_EQ(snapshot.settings(), EditSettings {});
}

} // namespace
} // namespace tavelo
