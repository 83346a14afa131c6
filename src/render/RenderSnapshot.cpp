/*
 * Turns a recording's metadata, edit settings and voice track into tracks and a cut layout that
 * can be looked up by time. The main constructor does the costly work once: it resamples and
 * smooths the pointer, derives the zoom and mouth tracks, and lays the kept segments end to end.
 * The lookups then only read the shared body, so they need no lock. Cursor and zoom tracks share
 * one frame count, so one index serves them all.
 */
#include "render/RenderSnapshot.h"

#include "project/Bounds.h"
#include "project/SegmentNormalisation.h"
#include "render/FrameTracks.h"

#include <algorithm>

namespace tavelo {

namespace {

constexpr double kCursorSmoothingSeconds = 0.09; // per unit of the cursor smoothing setting

// Linear interpolation of the pointer samples at each frame; the sample cursor only moves forward.
void fillCursorPath(const std::vector<CursorSample>& samples, std::vector<float>& xs, std::vector<float>& ys)
{
    // The tracks keep the values the caller filled them with, here 0.5, the middle of the frame.
    if (samples.empty()) return;
    std::size_t e = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double t = double(i) / kTrackRate;
        // Of several samples with the same time, the last wins. The samples must be in time order,
        // as the cursor never goes back.
        while (e + 1 < samples.size() && samples[e + 1].t <= t)
            ++e;
        const CursorSample& a = samples[e];
        double x = a.x, y = a.y;
        if (e + 1 < samples.size()) {
            const CursorSample& b = samples[e + 1];
            // Frame 63 is at 1.05 s: between samples at 1.0 s (x 0.2) and 1.1 s (x 0.4), u is 0.5
            // and x is 0.3. The clamp holds the first sample for frames before it; past the last
            // one no blending happens and its position stays.
            const double u = std::clamp((t - a.t) / std::max(0.000001, b.t - a.t), 0.0, 1.0);
            x += (b.x - a.x) * u;
            y += (b.y - a.y) * u;
        }
        xs[i] = float(x);
        ys[i] = float(y);
    }
}

} // namespace

RenderSnapshot::RenderSnapshot()
{
    // Built once, on first use, through the other constructor; default snapshots then share its
    // body.
    static const RenderSnapshot empty(RecordingMeta {}, EditSettings {}, VoiceTrack {}, 0);
    body_ = empty.body_;
}

RenderSnapshot::RenderSnapshot(const RecordingMeta& meta, const EditSettings& settings,
    const VoiceTrack& voice, double movieDuration, const QString& folder)
{
    auto body = std::make_shared<Body>();
    body->settings = settings;
    body->pixelWidth = double(boundedPixelSize(meta.pixelWidth));
    body->pixelHeight = double(boundedPixelSize(meta.pixelHeight));
    body->displayScale = meta.scale;
    body->duration = boundedDuration(meta.duration, movieDuration);
    body->folder = folder;

    body->clickTimes.reserve(meta.clicks.size());
    for (const ClickEvent& click : meta.clicks)
        body->clickTimes.push_back(click.t);

    const std::size_t count = trackCount(body->duration);
    std::vector<float> xs(count, 0.5f), ys(count, 0.5f);
    fillCursorPath(meta.cursor, xs, ys);
    const double tau = settings.cursorSmoothing * kCursorSmoothingSeconds;
    body->cursorX = smoothTrack(std::move(xs), tau);
    body->cursorY = smoothTrack(std::move(ys), tau);

    auto [scale, x, y] = zoomTracks(settings.zooms, count);
    body->cameraScale = std::move(scale);
    body->cameraX = std::move(x);
    body->cameraY = std::move(y);

    body->envelope = voice.level;
    body->mouthShapes = tavelo::mouthShapes(voice.level, voice.bright);

    body->kept = normaliseSegments(settings.segments, movieDuration);
    // Starts are summed in whole ticks, so rounding errors do not build up over many cuts. Keeping
    // 0–2 s and 5–9 s gives starts of 0 and 2 and an edited duration of 6.
    std::int64_t ticks = 0;
    body->keptOutputStart.reserve(body->kept.size());
    for (const Segment& segment : body->kept) {
        body->keptOutputStart.push_back(double(ticks) / kEditTimescale);
        ticks += editTicks(segment.end) - editTicks(segment.start);
    }
    body->editedDuration = double(ticks) / kEditTimescale;

    body_ = std::move(body);
}

double RenderSnapshot::sourceTime(double outputTime) const
{
    return keptSourceTime(body_->kept, outputTime);
}

double RenderSnapshot::outputTime(double sourceTime) const
{
    const auto& kept = body_->kept;
    if (kept.empty()) return 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Relies on segments in ascending order: with 0–2 s and 5–9 s kept, 3 falls in the cut and
        // gives 2, 6 gives 3, and 10 runs past the loop to 6.
        if (sourceTime < kept[i].start) return body_->keptOutputStart[i];
        if (sourceTime <= kept[i].end) return body_->keptOutputStart[i] + (sourceTime - kept[i].start);
    }
    return body_->editedDuration;
}

std::uint8_t RenderSnapshot::mouthShape(double t) const
{
    const auto& shapes = body_->mouthShapes;
    return shapes.empty() ? 0 : shapes[voiceFrameIndex(t, shapes.size())];
}

std::optional<CaptionItem> RenderSnapshot::caption(double t) const
{
    if (!body_->settings.captionsEnabled) return std::nullopt;
    for (const CaptionItem& item : body_->settings.captions) {
        // The end is excluded, so where one caption ends at 3 s and the next starts there, 3 s
        // shows the next.
        if (item.start <= t && t < item.end) return item;
    }
    return std::nullopt;
}

} // namespace tavelo
