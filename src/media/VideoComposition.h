#pragma once

#include "media/BuiltComposition.h"
#include "media/RenderInstruction.h"

#include <QSize>
#include <QSizeF>

#include <memory>
#include <vector>

namespace tavelo {

// How a composition becomes pictures: the render size, the frame rate and the instruction that
// hands every output frame to the frame compositor. The player and each export make their own.
struct VideoComposition {
    QSize renderSize;
    // Frames per second; each frame lasts 1 / frameRate s.
    int frameRate = 1;
    std::shared_ptr<const RenderInstruction> instruction;

    double frameDuration() const { return 1.0 / frameRate; }
    // Output time of frame `index`.
    double frameTime(std::int64_t index) const { return double(index) / frameRate; }
};

// The video composition of a built composition drawn from the snapshots in `box`: `fps` frames per
// second (below 1 counts as 1), `renderSize` pixels rounded to whole numbers, and one render
// instruction over the composition's whole duration.
VideoComposition makeVideoComposition(
    const BuiltComposition& built, std::shared_ptr<SnapshotBox> box, int fps, QSizeF renderSize);

} // namespace tavelo
