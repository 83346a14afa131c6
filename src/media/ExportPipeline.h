#pragma once

#include "media/BuiltComposition.h"
#include "media/VideoComposition.h"
#include "render/FrameDrawing.h"
#include "render/YuvPicture.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <vector>

namespace tavelo {

// One composed output frame on its way to an encoder.
struct ComposedFrame {
    std::int64_t index = 0;
    double time = 0; // output seconds
    QImage image; // premultiplied ARGB32 at the render size (an encoder may convert and drop it)
    std::vector<std::uint8_t> planes; // the encoder's own form of the picture, when it makes one
    // With the screen left out of `image` (ExportPipeline::setDirectScreen): where it goes, and its
    // picture, which encoderPlanes scales into the planes.
    DirectScreen direct;
    YuvPicture screen;
};

// The frame in the encoder's form, YUV 4:2:0 BT.709 at limited range, into `planes` (resized; its
// memory reused): `image` converted, and the screen it leaves out scaled in straight from the
// decoder's planes. Drops the frame's pictures.
void encoderPlanes(ComposedFrame& frame, std::vector<std::uint8_t>& planes);

// The frame engine of the exports: reads the source pictures in order (one sequential reader, no
// seek per frame), composes the frames on several threads at once and hands them to the encoder in
// order. Only a few frames are in flight at any time, so memory does not grow with the length.
class ExportPipeline {
public:
    // `threads` composing threads; 0 picks them from the cores.
    ExportPipeline(const BuiltComposition& built, const VideoComposition& video, int threads = 0);

    // Composes frames 0 … count − 1 at the output times `frameTime` gives. `prepare` runs on the
    // composing threads after a frame is drawn; `consume` gets every frame in order on the calling
    // thread. Returns false when `cancelled` turned true before the last frame was consumed. Rethrows
    // what a frame or `consume` threw (MediaError code 1 from the compositor).
    bool run(std::int64_t count, const std::function<double(std::int64_t)>& frameTime,
        const std::function<void(ComposedFrame&)>& prepare,
        const std::function<void(ComposedFrame&)>& consume, const std::function<bool()>& cancelled);

    // For an encoder that takes the frames through encoderPlanes: the screen's pixels that nothing
    // covers are left out of the drawn frames where the screen's planes are in the encoder's form.
    void setDirectScreen(bool on) { directScreen_ = on; }

    int threads() const { return threads_; }

private:
    const BuiltComposition& built_;
    const VideoComposition& video_;
    int threads_;
    bool directScreen_ = false;
};

} // namespace tavelo
