#pragma once

#include "media/BuiltComposition.h"
#include "project/Project.h"

#include <QFuture>

#include <vector>

namespace tavelo {

// Builds the editable composition of a project from its kept segments, in playback order: the
// screen video (track 1), each audio track of "screen.mov" (10 + i, in the movie's order) and,
// when the recording has a readable camera movie, the camera (track 3) placed by its offset.
// Segments are clamped to the movie and pieces of 0.02 s or less left out exactly as
// normaliseSegments does, so the composition and the render snapshot's time mapping agree.
//
// Throws MediaError: the screen movie cannot be read (its own description), it has no video
// (code 2). A camera movie that cannot be read means no camera track; one whose length cannot
// be read gives an empty camera track. Blocks while it reads the movies' headers.
BuiltComposition buildCompositionBlocking(const Project& project, const std::vector<Segment>& segments);

// The same on the shared worker pool; the future carries the composition or the MediaError.
QFuture<BuiltComposition> buildComposition(const Project& project, const std::vector<Segment>& segments);

} // namespace tavelo
