#pragma once

#include "project/EditSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavelo {

// Per-frame tracks of a recording: element i of the pointer and zoom tracks stands for recording
// time i / 60 s, so a frame's lookup is index arithmetic rather than a search.
inline constexpr double kTrackRate = 60;

// Elements of a pointer or zoom track for a recording of `duration` seconds: two more than the
// whole frames, and at least two.
std::size_t trackCount(double duration);

// The value of a track at recording time `t`, interpolated between neighbouring elements; the
// first element before the start, the last beyond the end, 0 for an empty track.
double sampleTrack(std::span<const float> track, double t);

// Exponential smoothing run forward and then backward, so the result neither trails nor leads
// the input; `tau` is the time constant in seconds. Unchanged for tau ≤ 0.001 or fewer than three
// elements.
std::vector<float> smoothTrack(std::vector<float> track, double tau);

// The zoom camera per frame: magnification, focus x and focus y. Each zoom eases in over 0.65 s
// from its start and out from its end (smootherstep); a zoom that begins while the camera is still
// moving starts from where the camera is.
std::array<std::vector<float>, 3> zoomTracks(const std::vector<ZoomRegion>& zooms, std::size_t count);

// Mouth shapes 0…4 of the cartoon presenter per voice frame, from the voice's level and
// brightness. A new shape holds for at least five voice frames; changes inside that time are
// dropped, so the mouth does not flutter.
std::vector<std::uint8_t> mouthShapes(std::span<const float> level, std::span<const float> bright);

// The element of a voice-derived track (one per 266 samples of 16 kHz audio, about 60.15 per
// second) that holds recording time `t`, clamped into the track; 0 for an empty track. Voice
// frames do not run at the 60 per second of the other tracks: indexing them like those would let
// the mouth fall behind the voice by 0.15 s every minute.
std::size_t voiceFrameIndex(double t, std::size_t count);

} // namespace tavelo
