#pragma once

#include <vector>

namespace tavelo {

// The voice of a recording, one value per frame of 266 samples of 16 kHz mono audio
// (16.625 ms, about 60.15 frames per second). `level` is the loudness 0…1, normalised and
// smoothed; `bright` is the zero-crossing brightness 0…1, smoothed. Both have the same length;
// both empty means there is no voice, and the presenter's mouth stays closed.
struct VoiceTrack {
    std::vector<float> level;
    std::vector<float> bright;

    bool empty() const { return level.empty(); }
    bool operator==(const VoiceTrack&) const = default;
};

// Audio of the voice analysis: 16 kHz mono, framed in 266 samples.
inline constexpr int kVoiceSampleRate = 16000;
inline constexpr int kVoiceFrameSamples = 266;

} // namespace tavelo
