/*
 * Gathers the size, rate and single instruction that drive the drawing of a built composition,
 * sharing ownership of the snapshot box.
 */
#include "media/VideoComposition.h"

#include <algorithm>
#include <cmath>

namespace tavelo {

VideoComposition makeVideoComposition(
    const BuiltComposition& built, std::shared_ptr<SnapshotBox> box, int fps, QSizeF renderSize)
{
    VideoComposition video;
    video.renderSize = QSize(int(std::lround(renderSize.width())), int(std::lround(renderSize.height())));
    // Frame times are divided by this rate, so it must not be 0.
    video.frameRate = std::max(fps, 1);
    video.instruction = std::make_shared<const RenderInstruction>(
        built.duration(), std::move(box), built.screenTrack, built.cameraTrack);
    return video;
}

} // namespace tavelo
