#pragma once

#include "render/SnapshotBox.h"

#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

// The one instruction of a video composition: for the whole edited video, every frame is drawn
// by the frame compositor from the snapshot in `box`, out of the screen (and camera) source frames.
// Made only with all its fields.
struct RenderInstruction {
    RenderInstruction(
        double duration, std::shared_ptr<SnapshotBox> box, int screenTrack, std::optional<int> cameraTrack);

    double duration = 0; // seconds of output time, from 0
    // The screen track id, then the camera's when there is one.
    std::vector<int> requiredSourceTrackIDs;
    std::shared_ptr<SnapshotBox> box;
    int screenTrack = 0;
    std::optional<int> cameraTrack;
};

} // namespace tavelo
