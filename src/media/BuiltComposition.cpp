#include "media/BuiltComposition.h"

#include "project/SegmentNormalisation.h"

#include <algorithm>

namespace tavelo {

std::int64_t CompositionTrack::endTicks() const
{
    return pieces.empty() ? 0 : pieces.back().outputEnd();
}

const EditPiece* CompositionTrack::pieceAt(double ticks) const
{
    auto after = std::upper_bound(pieces.begin(), pieces.end(), ticks,
        [](double t, const EditPiece& piece) { return t < double(piece.outputStart); });
    if (after == pieces.begin()) return nullptr;
    const EditPiece& piece = *std::prev(after);
    return ticks < double(piece.outputEnd()) ? &piece : nullptr;
}

double BuiltComposition::duration() const
{
    return double(durationTicks) / kEditTimescale;
}

const CompositionTrack* BuiltComposition::track(int id) const
{
    for (const CompositionTrack& track : tracks)
        if (track.id == id) return &track;
    return nullptr;
}

std::vector<const CompositionTrack*> BuiltComposition::audioTracks() const
{
    std::vector<const CompositionTrack*> audio;
    for (const CompositionTrack& track : tracks)
        if (track.kind == CompositionTrack::Kind::audio) audio.push_back(&track);
    return audio;
}

} // namespace tavelo
