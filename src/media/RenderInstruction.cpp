/*
 * Stores the instruction's fields and derives from them the source tracks a frame needs: the
 * screen, then the camera if given.
 */
#include "media/RenderInstruction.h"

namespace tavelo {

RenderInstruction::RenderInstruction(
    double duration, std::shared_ptr<SnapshotBox> box, int screenTrack, std::optional<int> cameraTrack)
    : duration(duration)
    , box(std::move(box))
    , screenTrack(screenTrack)
    , cameraTrack(cameraTrack)
{
    requiredSourceTrackIDs.push_back(screenTrack);
    if (cameraTrack) requiredSourceTrackIDs.push_back(*cameraTrack);
}

} // namespace tavelo
