/*
 * Turns a recording's zoom regions and voice measurements into arrays that a frame can look up by
 * index. Zoom regions become sorted keyframes, and one forward walk over the frames blends the
 * camera between them. Pointer and zoom tracks are sampled by recording time with interpolation,
 * whereas voice tracks run at their own rate and need their own index conversion. The functions
 * share no state, and the lookups turn NaN or out-of-range times into valid positions before any
 * cast to an integer.
 */
#include "render/FrameTracks.h"

#include "project/VoiceTrack.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavelo {

namespace {

constexpr double kZoomTransition = 0.65; // seconds
constexpr double kZoomJoinGap = 0.05; // a zoom starting this soon after another joins it

double smootherstep(double u)
{
    // The clamp keeps the weight at exactly 1 once a transition is over; halfway, u = 0.5 gives
    // 0.125 × 4 = 0.5.
    u = std::clamp(u, 0.0, 1.0);
    return u * u * u * (u * (6 * u - 15) + 10);
}

// The defaults show the whole picture, centred; an empty Camera is therefore the zoomed-out state.
struct Camera {
    double scale = 1, x = 0.5, y = 0.5;

    Camera towards(const Camera& to, double w) const
    {
        return { scale + (to.scale - scale) * w, x + (to.x - x) * w, y + (to.y - y) * w };
    }
};

struct Keyframe {
    double time;
    Camera camera;
};

} // namespace

std::size_t trackCount(double duration)
{
    // Callers bound the duration; a NaN still gives the minimum.
    const double frames = std::trunc(duration * kTrackRate);
    return std::max<std::size_t>(2, frames > 0 ? std::size_t(frames) + 2 : 2);
}

double sampleTrack(std::span<const float> track, double t)
{
    if (track.empty()) return 0;
    const double last = double(track.size() - 1);
    // Both limits apply before the cast, as converting an out-of-range double to an integer is
    // undefined. For t = 0.025, x is 1.5, halfway between elements 1 and 2.
    const double x = std::min(std::max(0.0, std::isnan(t) ? 0.0 : t * kTrackRate), last);
    const auto i = std::size_t(x);
    const std::size_t j = std::min(i + 1, track.size() - 1);
    return double(track[i]) + (double(track[j]) - double(track[i])) * (x - double(i));
}

std::vector<float> smoothTrack(std::vector<float> v, double tau)
{
    // The negated comparison also returns early for a NaN tau.
    if (!(tau > 0.001) || v.size() < 3) return v;
    const double a = std::exp(-(1 / kTrackRate) / tau);
    const auto k = float(1 - a);
    const std::size_t n = v.size();
    // Works in place: v[i] is already smoothed when v[i + 1] moves towards it, and the first
    // element stays as it is.
    for (std::size_t i = 0; i + 1 < n; ++i)
        v[i + 1] = v[i] + (v[i + 1] - v[i]) * k;
    for (std::size_t i = n - 1; i-- > 0;)
        v[i] = v[i + 1] + (v[i] - v[i + 1]) * k;
    return v;
}

std::array<std::vector<float>, 3> zoomTracks(const std::vector<ZoomRegion>& zooms, std::size_t count)
{
    std::vector<const ZoomRegion*> regions;
    for (const ZoomRegion& zoom : zooms) {
        // Also drops regions with a NaN time, which would break the sort's ordering.
        if (zoom.end > zoom.start) regions.push_back(&zoom);
    }
    std::stable_sort(regions.begin(), regions.end(),
        [](const ZoomRegion* a, const ZoomRegion* b) { return a->start < b->start; });

    std::vector<Keyframe> keyframes;
    keyframes.reserve(regions.size() * 2);
    for (std::size_t k = 0; k < regions.size(); ++k) {
        const ZoomRegion& region = *regions[k];
        const double s = region.scale > 1 ? region.scale : 1.0; // NaN counts as no zoom
        // Half the visible width as a fraction of the picture: scale 2 gives 0.25, so the focus
        // stays within 0.25 … 0.75, and scale 1 forces it to 0.5.
        const double h = 0.5 / s;
        // The focus stays far enough from the edges that the zoomed view stays inside the picture.
        const double fx = std::min(1 - h, std::max(region.x, h));
        const double fy = std::min(1 - h, std::max(region.y, h));
        keyframes.push_back({ region.start, { s, fx, fy } });
        const double next
            = k + 1 < regions.size() ? regions[k + 1]->start : std::numeric_limits<double>::infinity();
        // A region ending at 3.0 s gets no zoom-out if the next starts at 3.02 s; the camera moves
        // straight on. Overlapping regions lose theirs too, which keeps the keyframe times in
        // ascending order for the walk below.
        if (region.end + kZoomJoinGap < next) keyframes.push_back({ region.end, {} });
    }

    std::array<std::vector<float>, 3> tracks { std::vector<float>(count), std::vector<float>(count),
        std::vector<float>(count) };
    Camera from, to;
    double last = -std::numeric_limits<double>::infinity();
    std::size_t next = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const double t = double(j) / kTrackRate;
        // Several keyframes may fall within one frame step; each is applied at its own time, not
        // at t, so the path does not depend on the frame grid.
        while (next < keyframes.size() && keyframes[next].time <= t) {
            const Keyframe& keyframe = keyframes[next++];
            const double w
                = std::isfinite(last) ? smootherstep((keyframe.time - last) / kZoomTransition) : 1.0;
            from = from.towards(to, w); // where the camera is at this moment
            to = keyframe.camera;
            last = keyframe.time;
        }
        const double w = std::isfinite(last) ? smootherstep((t - last) / kZoomTransition) : 1.0;
        const Camera camera = from.towards(to, w);
        tracks[0][j] = float(camera.scale);
        tracks[1][j] = float(camera.x);
        tracks[2][j] = float(camera.y);
    }
    return tracks;
}

std::vector<std::uint8_t> mouthShapes(std::span<const float> level, std::span<const float> bright)
{
    constexpr std::size_t kHoldFrames = 5;
    std::vector<std::uint8_t> shapes(level.size());
    std::uint8_t current = 0;
    std::size_t lastChange = 0;
    for (std::size_t i = 0; i < level.size(); ++i) {
        const float l = level[i];
        std::uint8_t raw;
        // Tested first, since the level ranges below would otherwise claim these frames; without a
        // brightness value shape 4 is never chosen.
        if (i < bright.size() && l >= 0.32f && bright[i] < 0.28f)
            raw = 4;
        else if (l < 0.13f)
            raw = 0;
        else if (l < 0.32f)
            raw = 1;
        else if (l < 0.68f)
            raw = 2;
        else
            raw = 3;
        if (i == 0)
            current = raw;
        else if (raw != current && i - lastChange >= kHoldFrames) {
            current = raw;
            lastChange = i;
        }
        shapes[i] = current;
    }
    return shapes;
}

std::size_t voiceFrameIndex(double t, std::size_t count)
{
    if (count == 0) return 0;
    const double x = t * kVoiceSampleRate / kVoiceFrameSamples;
    // Catches NaN as well as times at or before the start.
    if (!(x > 0)) return 0;
    if (x >= double(count - 1)) return count - 1;
    return std::size_t(x);
}

} // namespace tavelo
