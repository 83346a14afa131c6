#pragma once

#include "project/VoiceTrack.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tavelo {

// Cuts 16 kHz mono 16-bit audio into voice frames as it arrives, buffer after buffer, and turns
// the raw frames into a `VoiceTrack`. A frame, and the sample before it that decides a zero
// crossing, carry over from one buffer to the next, so the result does not depend on how the
// decoder happens to cut its buffers.
class VoiceFramer {
public:
    void addSamples(std::span<const std::int16_t> samples);
    // Feeds `count` samples of silence (a gap before the audio starts).
    void addSilence(std::int64_t count);

    // Raw frames so far: root mean square of each frame, and zero crossings per sample.
    const std::vector<float>& rawLevel() const { return rawLevel_; }
    const std::vector<float>& rawBright() const { return rawBright_; }

    // The finished track from the complete frames; an unfinished last frame is dropped.
    VoiceTrack track() const { return voiceTrackFromFrames(rawLevel_, rawBright_); }

    // Normalises raw levels to their 95th percentile (at least 0.005), smooths them with a fast
    // attack and a slower release, and scales and smooths the brightness.
    static VoiceTrack voiceTrackFromFrames(std::vector<float> rawLevel, std::vector<float> rawBright);

private:
    void endFrame();

    std::vector<float> rawLevel_;
    std::vector<float> rawBright_;
    double sumOfSquares_ = 0;
    int samplesInFrame_ = 0;
    int crossings_ = 0;
    double previous_ = 0;
};

} // namespace tavelo
