#pragma once

#include "core/JobQueue.h"
#include "media/MediaError.h"
#include "media/MediaReader.h"
#include "media/RenderInstruction.h"
#include "render/FrameDrawing.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

// One frame to compose: the instruction of the video composition, the output time, the render
// size and the source pictures the reader gave for that time.
struct CompositionRequest {
    // Null stands for an instruction that is not a render instruction.
    std::shared_ptr<const RenderInstruction> instruction;
    double compositionTime = 0;
    QSize renderSize;
    SourceFrames sources;
    // The source tracks offered for this frame (the instruction's required tracks).
    std::vector<int> sourceTrackIDs;
};

// Draws every output frame of the player and the exports: reads the snapshot out of the
// instruction's box, maps the output time to recording time and has composeFrame draw the frame
// from the screen and camera pictures. Each compositor composes on its own serial queue
// "quillboard.render", one frame at a time in the order asked; exports that want several frames at
// once call renderRequest from their own threads (it uses no state of a compositor).
class FrameCompositor {
public:
    // The composed frame (premultiplied ARGB32, the render size), or the error.
    using Completion = std::function<void(QImage frame, std::optional<MediaError> error)>;

    FrameCompositor();
    ~FrameCompositor(); // finishes the frames already queued

    // Queues the frame and returns at once; `done` runs on the render queue.
    void startRequest(CompositionRequest request, Completion done);

    // The per-frame work. Throws MediaError code 1 when the request carries no render instruction or
    // no output picture of the render size can be made, and a MediaError with its message when the
    // drawing runs out of memory.
    static QImage renderRequest(const CompositionRequest& request);
    // The same into `frame`, whose pixels are reused when it has the render size and nobody else
    // holds them. With `direct`, the screen's pixels that can go to the encoder straight from the
    // decoder's planes are left out (see composeFrame).
    static void renderRequest(
        const CompositionRequest& request, QImage& frame, DirectScreen* direct = nullptr);

    // One "RENDER frame: …" line per composed frame on standard output; the application turns it on
    // when it is started with the argument "--render".
    static void setRenderLogging(bool on);
    static bool renderLogging();

private:
    JobQueue queue_;
};

} // namespace tavelo
