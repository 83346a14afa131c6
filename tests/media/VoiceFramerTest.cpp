#include "media/VoiceFramer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tavelo {
namespace {

std::vector<std::int16_t> constant(std::size_t count, std::int16_t value)
{
    return std::vector<std::int16_t>(count, value);
}

std::vector<std::int16_t> tone(double hertz, std::size_t count, double amplitude = 0.5)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = std::int16_t(
            std::lround(32767 * amplitude * std::sin(2 * std::numbers::pi * hertz * double(i) / 16000)));
    return samples;
}

void expectTrack(const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5) << "frame " << i;
}

struct NormaliseCase {
    const char* name;
    std::vector<float> rawLevel;
    std::vector<float> expectedLevel;
};

class VoiceLevelTable : public testing::TestWithParam<NormaliseCase> { };

TEST_P(VoiceLevelTable, NormalisesAndSmoothsTheLevel)
{
    const NormaliseCase& c = GetParam();
    const std::vector<float> bright(c.rawLevel.size(), 0.0f);
    expectTrack(VoiceFramer::voiceTrackFromFrames(c.rawLevel, bright).level, c.expectedLevel);
}

std::vector<float> repeated(std::size_t count, float value)
{
    return std::vector<float>(count, value);
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceLevelTable,
    testing::Values(NormaliseCase { "silence", repeated(6, 0.0f), repeated(6, 0.0f) },
        NormaliseCase { "equal non-zero levels are full scale", repeated(5, 0.02f), repeated(5, 1.0f) },
        // Reference 1: the attack takes 60 % of the distance per frame.
        NormaliseCase { "rising step", { 0, 1, 1, 1, 1 }, { 0, 0.6f, 0.84f, 0.936f, 0.9744f } },
        // Reference falls to the floor 0.005: the release keeps 70 % per frame.
        NormaliseCase { "falling step", { 1, 0, 0, 0 }, { 1, 0.7f, 0.49f, 0.343f } },
        // 20 frames: the reference is element trunc(19 × 0.95) = 18 of the sorted levels (0.8),
        // not element 19 (1.0); levels above it are cut at 1.
        NormaliseCase { "95th percentile", concat(repeated(18, 0.5f), { 0.8f, 1.0f }),
            concat(repeated(18, 0.625f), { 0.85f, 0.94f }) },
        // Below the floor a quiet recording is raised only to raw / 0.005.
        NormaliseCase { "reference floor", repeated(4, 0.001f), repeated(4, 0.2f) }),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(VoiceFramer, BrightnessIsScaledByFourAndSmoothed)
{
    const VoiceTrack track = VoiceFramer::voiceTrackFromFrames({ 1, 1, 1, 1 }, { 0, 0.125f, 0.125f, 0.5f });
    // 0, then 0.5 × 0.35, then +0.35 of the rest, then the scaled 2.0 is cut at 1 first.
    expectTrack(track.bright, { 0, 0.175f, 0.28875f, 0.5376875f });
}

TEST(VoiceFramer, NoCompleteFrameGivesTheEmptyTrack)
{
    VoiceFramer framer;
    framer.addSamples(constant(265, 1000));
    EXPECT_TRUE(framer.track().empty());
    EXPECT_TRUE(framer.track().bright.empty());
}

TEST(VoiceFramer, MeasuresRootMeanSquareAndDropsTheUnfinishedFrame)
{
    VoiceFramer framer;
    framer.addSamples(constant(266, 16384)); // 0.5 of full scale
    framer.addSamples(constant(266 + 100, -8192));
    ASSERT_EQ(framer.rawLevel().size(), 2u);
    EXPECT_FLOAT_EQ(framer.rawLevel()[0], 0.5f);
    EXPECT_FLOAT_EQ(framer.rawLevel()[1], 0.25f);
}

TEST(VoiceFramer, ZeroCrossingsCarryAcrossFramesAndBuffers)
{
    VoiceFramer framer;
    // The sample before the first one counts as 0 (not negative), so the first negative sample
    // is a crossing; the first positive sample of the next buffer crosses from the last negative.
    framer.addSamples(constant(266, -1000));
    framer.addSamples(constant(266, 1000));
    framer.addSamples(constant(266, 1000));
    ASSERT_EQ(framer.rawBright().size(), 3u);
    EXPECT_FLOAT_EQ(framer.rawBright()[0], 1.0f / 266);
    EXPECT_FLOAT_EQ(framer.rawBright()[1], 1.0f / 266);
    EXPECT_FLOAT_EQ(framer.rawBright()[2], 0.0f);
}

TEST(VoiceFramer, HowTheDecoderCutsItsBuffersDoesNotMatter)
{
    const std::vector<std::int16_t> samples = tone(437, 266 * 40 + 17);
    VoiceFramer whole;
    whole.addSamples(samples);

    VoiceFramer pieces;
    std::span<const std::int16_t> rest(samples);
    for (std::size_t size = 1; !rest.empty(); size = size * 3 % 301 + 1) {
        const std::size_t n = std::min(size, rest.size());
        pieces.addSamples(rest.first(n));
        rest = rest.subspan(n);
    }
    EXPECT_EQ(pieces.rawLevel(), whole.rawLevel());
    EXPECT_EQ(pieces.rawBright(), whole.rawBright());
    EXPECT_EQ(pieces.track(), whole.track());
}

TEST(VoiceFramer, AOneKilohertzToneCrossesZeroTwicePerMillisecond)
{
    VoiceFramer framer;
    framer.addSamples(tone(1000, 16000));
    ASSERT_EQ(framer.rawBright().size(), 16000u / 266);
    for (float b : framer.rawBright())
        EXPECT_NEAR(b, 0.125, 1.5 / 266);
    EXPECT_NEAR(framer.track().bright.back(), 0.5, 0.02);
}

TEST(VoiceFramer, SilenceFillsFrames)
{
    VoiceFramer framer;
    framer.addSilence(266 * 3 + 5);
    framer.addSamples(constant(261, 1000));
    ASSERT_EQ(framer.rawLevel().size(), 4u);
    EXPECT_EQ(framer.rawLevel()[2], 0.0f);
    EXPECT_GT(framer.rawLevel()[3], 0.0f);
}

} // namespace
} // namespace tavelo
