#include "project/SegmentNormalisation.h"

#include "project/Bounds.h"

#include <algorithm>
#include <cmath>

namespace tavelo {

std::int64_t editTicks(double seconds)
{
    return std::llround(seconds * kEditTimescale);
}

std::vector<Segment> normaliseSegments(const std::vector<Segment>& segments, double movieDuration)
{
    // A NaN length reads as 0 and an unknown (infinite) one as the longest recording there is.
    const double d = boundedDuration(movieDuration);
    std::vector<Segment> kept;
    kept.reserve(segments.size());
    for (const Segment& segment : segments) {
        if (std::isnan(segment.start) || std::isnan(segment.end)) continue;
        const double s = std::min(d, std::max(0.0, segment.start));
        const double e = std::min(d, std::max(s, segment.end));
        if (!(e - s > kShortestKeptPiece)) continue;
        kept.push_back(Segment {
            segment.id, double(editTicks(s)) / kEditTimescale, double(editTicks(e)) / kEditTimescale });
    }
    return kept;
}

double keptLength(const std::vector<Segment>& normalisedSegments)
{
    std::int64_t ticks = 0;
    for (const Segment& segment : normalisedSegments)
        ticks += editTicks(segment.end) - editTicks(segment.start);
    return double(ticks) / kEditTimescale;
}

double keptSourceTime(const std::vector<Segment>& normalisedSegments, double outputTime)
{
    if (normalisedSegments.empty()) return outputTime;
    // Worked out as the composition's pieces are (whole ticks, compared as the readers compare),
    // so that the overlays and the picture agree on every frame, seams included.
    const double ticks = outputTime * kEditTimescale;
    std::int64_t cursor = 0;
    for (const Segment& segment : normalisedSegments) {
        const std::int64_t start = editTicks(segment.start);
        const std::int64_t length = editTicks(segment.end) - start;
        if (ticks < double(cursor)) return double(start) / kEditTimescale;
        if (ticks < double(cursor + length)) return (double(start) + ticks - double(cursor)) / kEditTimescale;
        cursor += length;
    }
    return normalisedSegments.back().end;
}

} // namespace tavelo
