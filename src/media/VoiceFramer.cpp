#include "media/VoiceFramer.h"

#include <algorithm>
#include <cmath>

namespace tavelo {

void VoiceFramer::addSamples(std::span<const std::int16_t> samples)
{
    for (const std::int16_t sample : samples) {
        const double v = sample * 3.0517578125e-05; // 1 / 32768
        sumOfSquares_ += v * v;
        if ((v >= 0) != (previous_ >= 0)) ++crossings_;
        previous_ = v;
        if (++samplesInFrame_ == kVoiceFrameSamples) endFrame();
    }
}

void VoiceFramer::addSilence(std::int64_t count)
{
    static constexpr std::int16_t zeros[kVoiceFrameSamples] = {};
    while (count > 0) {
        const auto n = std::min<std::int64_t>(count, kVoiceFrameSamples);
        addSamples(std::span<const std::int16_t>(zeros, std::size_t(n)));
        count -= n;
    }
}

void VoiceFramer::endFrame()
{
    rawLevel_.push_back(float(std::sqrt(sumOfSquares_ / kVoiceFrameSamples)));
    rawBright_.push_back(float(crossings_) / float(kVoiceFrameSamples));
    sumOfSquares_ = 0;
    samplesInFrame_ = 0;
    crossings_ = 0;
}

VoiceTrack VoiceFramer::voiceTrackFromFrames(std::vector<float> rawLevel, std::vector<float> rawBright)
{
    VoiceTrack track;
    const std::size_t count = std::min(rawLevel.size(), rawBright.size());
    if (count == 0) return track;
    rawLevel.resize(count);
    rawBright.resize(count);

    // The 95th percentile as the full-scale reference: a few loud peaks are cut at 1 instead of
    // squashing the whole voice, and a quiet recording is raised to full scale.
    std::vector<float> sorted = rawLevel;
    const auto at = std::size_t(double(count - 1) * 0.95);
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(at), sorted.end());
    const float reference = std::max(sorted[at], 0.005f);

    std::vector<float>& level = rawLevel;
    for (float& v : level)
        v = std::min(1.0f, v / reference);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const float k = level[i] < level[i + 1] ? 0.6f : 0.3f; // fast attack, slow release
        level[i + 1] = level[i] + (level[i + 1] - level[i]) * k;
    }

    std::vector<float>& bright = rawBright;
    for (float& v : bright)
        v = std::min(1.0f, v * 4.0f);
    for (std::size_t i = 0; i + 1 < count; ++i)
        bright[i + 1] = bright[i] + (bright[i + 1] - bright[i]) * 0.35f;

    track.level = std::move(level);
    track.bright = std::move(bright);
    return track;
}

} // namespace tavelo
