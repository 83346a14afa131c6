/*
 * Checks the functions that fill and read per-frame tracks, each called directly with small inputs
 * and no recording. Cursor and camera tracks have 60 entries a second and are read by blending
 * neighbours, while voice frames run at a slightly different rate and have their own index
 * function. Most checks are tables of cases, and many of the numbers sit on either side of a
 * limit, so they pin down where behaviour changes. Bad times, empty lists and very short tracks
 * are given their expected results too.
 */
#include "render/FrameTracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavelo {
namespace {

// Every ordered comparison with NaN is false, so a range check can let it through by accident. The
// tests below therefore expect a definite result for it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// GoogleTest accepts only letters, digits and underscores in a case name, and names within a suite
// must be unique, so two names that differ only in punctuation would clash. The cast is needed
// because isalnum is undefined for negative char values.
std::string caseName(std::string name)
{
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

TEST(TrackCount, TwoMoreThanTheWholeFramesAndAtLeastTwo)
{
    EXPECT_EQ(trackCount(10), 602u);
    EXPECT_EQ(trackCount(0), 2u);
    EXPECT_EQ(trackCount(0.01), 2u);
    // The small extra keeps rounding from dropping the one whole frame: 1 + 2 = 3.
    EXPECT_EQ(trackCount(1.0 / 60 + 1e-9), 3u);
    EXPECT_EQ(trackCount(nan), 2u);
}

struct SampleCase {
    double t;
    double expected;
};

class SampleTrackTable : public testing::TestWithParam<SampleCase> { };

TEST_P(SampleTrackTable, InterpolatesBetweenFramesAndHoldsTheEnds)
{
    // Frames lie at 0, 1/60 and 2/60 s. A time of 0.025 s is frame 1.5, halfway between 10 and 20,
    // so it gives 15.
    const std::vector<float> track { 0, 10, 20 };
    EXPECT_DOUBLE_EQ(sampleTrack(track, GetParam().t), GetParam().expected) << "t = " << GetParam().t;
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleTrackTable,
    testing::Values(SampleCase { -1, 0 }, SampleCase { nan, 0 }, SampleCase { 0, 0 },
        SampleCase { 1.0 / 120, 5 }, SampleCase { 1.0 / 60, 10 }, SampleCase { 0.025, 15 },
        SampleCase { 2.0 / 60, 20 }, SampleCase { 1, 20 }));

TEST(SampleTrack, AnEmptyTrackGivesZero)
{
    EXPECT_EQ(sampleTrack({}, 1.0), 0.0);
}

TEST(SmoothTrack, RunsForwardThenBackward)
{
    // tau = (1/60) / ln 2 makes the factor exactly 0.5.
    const double tau = (1.0 / 60) / std::log(2.0);
    // Forward: 0, 0, 0.5, 0.25; backward from the end: 0.375, 0.1875, 0.09375.
    EXPECT_EQ(smoothTrack({ 0, 0, 1, 0 }, tau), (std::vector<float> { 0.09375f, 0.1875f, 0.375f, 0.25f }));
    // A flat track must come back bit for bit, since the comparison is exact.
    EXPECT_EQ(smoothTrack({ 0.3f, 0.3f, 0.3f, 0.3f }, 0.054), (std::vector<float>(4, 0.3f)));
}

// A time constant up to 0.001 s returns the track as it came, and 0.0011 s is already smoothed:
// its factor, about 2.6e-7, is tiny but still changes a float. A two-entry track is left alone
// however long the constant is.
TEST(SmoothTrack, LeavesShortTracksAndTinyTimeConstantsAlone)
{
    const std::vector<float> jump { 0, 1, 0, 1 };
    EXPECT_EQ(smoothTrack(jump, 0), jump);
    EXPECT_EQ(smoothTrack(jump, 0.001), jump);
    EXPECT_EQ(smoothTrack(jump, nan), jump);
    EXPECT_EQ(smoothTrack({ 0, 1 }, 0.5), (std::vector<float> { 0, 1 }));
    EXPECT_NE(smoothTrack(jump, 0.0011), jump);
}

// Smootherstep at a quarter of the transition: u³(u(6u − 15) + 10) for u = 0.25.
constexpr double kQuarterEase = 0.103515625;

// The last three are the expected scale and view centre, which can differ from the focus asked for
// in the zoom.
struct ZoomCase {
    const char* name;
    std::vector<ZoomRegion> zooms;
    double t; // a whole frame: t × 60 is an integer
    double scale, x, y;
};

// Takes the scale before the focus, the reverse of ZoomRegion's own order.
ZoomRegion zoom(double start, double end, double scale, double x = 0.5, double y = 0.5)
{
    return ZoomRegion { QUuid::createUuid(), start, end, x, y, scale };
}

class ZoomTrackTable : public testing::TestWithParam<ZoomCase> { };

TEST_P(ZoomTrackTable, EasesTheCamera)
{
    const ZoomCase& c = GetParam();
    const auto tracks = zoomTracks(c.zooms, trackCount(10));
    // The product can fall just below a whole number in binary, and cutting it off would then read
    // the frame before. The tracks come in the order scale, x, y.
    const auto j = std::size_t(std::lround(c.t * 60));
    EXPECT_NEAR(tracks[0][j], c.scale, 1e-5);
    EXPECT_NEAR(tracks[1][j], c.x, 1e-5);
    EXPECT_NEAR(tracks[2][j], c.y, 1e-5);
}

// A transition lasts 0.65 s from a zoom's start or end, so halfway is 0.325 s in: a zoom to 3
// starting at 1.675 is at scale 2 at 2 s, and its focus of 0.7 has moved the centre from 0.5 to
// 0.6.
INSTANTIATE_TEST_SUITE_P(Cases, ZoomTrackTable,
    testing::Values(ZoomCase { "no zoom is full view", {}, 4, 1, 0.5, 0.5 },
        ZoomCase { "a zoom starts to move in at its start", { zoom(1, 5, 3, 0.6, 0.4) }, 1, 1, 0.5, 0.5 },
        ZoomCase { "a quarter of the way in", { zoom(2 - 0.1625, 5, 3) }, 2, 1 + 2 * kQuarterEase, 0.5, 0.5 },
        ZoomCase { "halfway in", { zoom(1.675, 5, 3, 0.7, 0.3) }, 2, 2, 0.6, 0.4 },
        ZoomCase { "fully in 0.65 s after the start", { zoom(1, 5, 3, 0.6, 0.4) }, 1.65, 3, 0.6, 0.4 },
        ZoomCase { "the focus keeps the view inside the picture", { zoom(1, 5, 2, 0, 0) }, 3, 2, 0.25, 0.25 },
        ZoomCase { "scale 1 or below is full view whatever the focus", { zoom(1, 5, 0.8, 0.1, 0.9) }, 3, 1,
            0.5, 0.5 },
        ZoomCase { "end not after start has no effect", { zoom(3, 3, 2), zoom(4, 2, 2) }, 3.5, 1, 0.5, 0.5 },
        ZoomCase { "halfway out after the end", { zoom(1, 2.675, 2) }, 3, 1.5, 0.5, 0.5 },
        ZoomCase { "back to full view 0.65 s after the end", { zoom(1, 3, 2, 0.8, 0.8) }, 3.65, 1, 0.5, 0.5 },
        // 0.04 s apart: no way back to full view in between.
        ZoomCase { "a close second zoom: still in at the gap", { zoom(1, 2.985, 2), zoom(3.025, 6, 3) }, 3, 2,
            0.5, 0.5 },
        ZoomCase { "a close second zoom: straight on to it", { zoom(1, 2.985, 2), zoom(3.025, 6, 3) }, 3.35,
            2.5, 0.5, 0.5 },
        // 0.06 s apart: the camera starts out at 2.965 and turns at 3.025 from where it is
        // (smootherstep of 0.06 / 0.65 = 0.0068164 of the way out).
        ZoomCase { "a second zoom after a gap turns from where the camera is",
            { zoom(1, 2.965, 2), zoom(3.025, 6, 3) }, 3.35, 1.99318356 + (3 - 1.99318356) * 0.5, 0.5, 0.5 },
        // The second keyframe arrives halfway through the first transition, at scale 1.5.
        ZoomCase { "a zoom arriving mid-transition carries it over", { zoom(1, 5, 2), zoom(1.325, 5, 3) },
            1.65, 2.25, 0.5, 0.5 },
        // Equal starts keep their stored order: the later one in the list is where the camera goes.
        ZoomCase { "equal starts keep the stored order", { zoom(1, 3, 3), zoom(1, 3, 2) }, 2, 2, 0.5, 0.5 }),
    [](const auto& info) { return caseName(info.param.name); });

TEST(ZoomTracks, MakeTheRequestedNumberOfFrames)
{
    // The zoom runs for a second, but the count alone sets the length of the tracks.
    const auto tracks = zoomTracks({ zoom(0, 1, 2) }, 2);
    for (const auto& track : tracks)
        EXPECT_EQ(track.size(), 2u);
    EXPECT_EQ(tracks[0][0], 1.0f); // a zoom at 0 starts from full view too
}

// Level and brightness have one value per voice frame, and the brightness list may be shorter than
// the level list.
struct MouthCase {
    const char* name;
    std::vector<float> level;
    std::vector<float> bright;
    std::vector<std::uint8_t> expected;
};

class MouthShapeTable : public testing::TestWithParam<MouthCase> { };

TEST_P(MouthShapeTable, PicksAndHoldsTheShape)
{
    EXPECT_EQ(mouthShapes(GetParam().level, GetParam().bright), GetParam().expected);
}

// Levels giving the raw shapes 0 (silence) and 3 (loud); brightness high enough for no shape 4.
std::vector<float> levels(const std::vector<int>& raw)
{
    std::vector<float> out;
    for (int r : raw)
        out.push_back(r == 0 ? 0.0f : 0.9f);
    return out;
}

// Only a level in the middle range turns into shape 4 when dull: 0.5 does, 0.2 stays at 1. A
// missing brightness counts as not dull. A shape is held for at least five frames, so the 3 taken
// at frame 5 stays until frame 9, although silence returns at 7.
INSTANTIATE_TEST_SUITE_P(Cases, MouthShapeTable,
    testing::Values(MouthCase { "silence", { 0.1f }, { 0.5f }, { 0 } },
        MouthCase { "quiet", { 0.13f }, { 0.5f }, { 1 } }, MouthCase { "voice", { 0.32f }, { 0.5f }, { 2 } },
        MouthCase { "loud", { 0.68f }, { 0.5f }, { 3 } },
        MouthCase { "voiced and dull", { 0.5f }, { 0.2f }, { 4 } },
        MouthCase { "no brightness for the frame", { 0.5f }, {}, { 2 } },
        MouthCase { "bright enough is not dull", { 0.5f }, { 0.28f }, { 2 } },
        MouthCase { "quiet and dull is still quiet", { 0.2f }, { 0.1f }, { 1 } },
        MouthCase { "a change before five frames is dropped", levels({ 0, 0, 3, 3, 0, 0, 0, 0 }),
            std::vector<float>(8, 0.5f), { 0, 0, 0, 0, 0, 0, 0, 0 } },
        MouthCase { "a change at frame five is taken and held",
            levels({ 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0 }), std::vector<float>(12, 0.5f),
            { 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 0, 0 } },
        MouthCase { "nothing in, nothing out", {}, {}, {} }),
    [](const auto& info) { return caseName(info.param.name); });

struct VoiceIndexCase {
    double t;
    std::size_t count;
    std::size_t expected;
};

class VoiceFrameIndexTable : public testing::TestWithParam<VoiceIndexCase> { };

TEST_P(VoiceFrameIndexTable, FollowsTheVoiceFrameRate)
{
    const VoiceIndexCase& c = GetParam();
    EXPECT_EQ(voiceFrameIndex(c.t, c.count), c.expected) << "t = " << c.t;
}

// The index is the whole part of t × 16000 / 266: 60 s gives 3609, and 0.0166 s is 265.6 samples,
// still frame 0. Times past the end give the last index. An empty list also gives 0, so a caller
// must check for emptiness before using the result.
INSTANTIATE_TEST_SUITE_P(Cases, VoiceFrameIndexTable,
    testing::Values(VoiceIndexCase { 0, 100, 0 }, VoiceIndexCase { -1, 100, 0 },
        VoiceIndexCase { nan, 100, 0 }, VoiceIndexCase { 266.0 / 16000, 100, 1 },
        VoiceIndexCase { 0.0166, 100, 0 }, VoiceIndexCase { 60, 40000, 3609 }, // not 3600
        VoiceIndexCase { 600, 40000, 36090 }, // not 36000
        VoiceIndexCase { 1e9, 40000, 39999 }, VoiceIndexCase { 5, 0, 0 }));

} // namespace
} // namespace tavelo
