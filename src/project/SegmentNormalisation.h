#pragma once

#include "project/EditSettings.h"

#include <cstdint>
#include <vector>

namespace tavelo {

// Edits inside a composition are whole ticks of 1/600 s.
inline constexpr int kEditTimescale = 600;
// A kept piece of this length or less (after clamping) is left out of the composition.
inline constexpr double kShortestKeptPiece = 0.02;

// The kept segments exactly as the composition lays them out for a movie of `movieDuration`
// seconds (the length of "screen.mov" as its reader reports it; +infinity when unknown): each
// segment is clamped into 0…D with its end not before its start, dropped when what is left lasts
// 0.02 s or less (or its times are not numbers), and its start and end are rounded to the
// nearest 1/600 s. Order and identifiers are kept. The composition, the time mapping between
// recording and output, the edited duration and the GIF length all use this one list, so the
// picture, the pointer, the zoom and the captions stay together. The stored settings keep the
// segments as the user made them; this list is never written back.
std::vector<Segment> normaliseSegments(const std::vector<Segment>& segments, double movieDuration);

// A time in seconds as whole ticks of 1/600 s, rounded to the nearest (halves away from zero).
std::int64_t editTicks(double seconds);

// The length of the edited video: the summed lengths of normalised segments, in seconds.
double keptLength(const std::vector<Segment>& normalisedSegments);

// Output time to recording time through normalised segments laid end to end, as the composition's
// readers map it: each segment covers [start, end) of the output on the tick grid, so a time on a
// seam belongs to the later segment; a time before the first segment gives its start, and one at
// or past the end of the last gives that segment's end. Without segments the time is unchanged.
double keptSourceTime(const std::vector<Segment>& normalisedSegments, double outputTime);

} // namespace tavelo
