/*
 * Checks a request, readies the canvas, maps the output time through the snapshot and hands the
 * source pictures to composeFrame. The queued path and the direct one meet in the renderRequest
 * that fills a given canvas; it touches no member, so several threads may run it at once, each
 * with a canvas of its own. Failures travel as MediaError, which startRequest catches on the
 * queue's thread and passes to the completion.
 */
#include "media/FrameCompositor.h"

#include "render/FrameDrawing.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace tavelo {

namespace {

std::atomic<bool> renderLoggingOn { false };

void logFrame(bool screen, bool camera, const std::vector<int>& ids)
{
    QByteArray line = QByteArrayLiteral("RENDER frame: screen ") + (screen ? "true" : "false") + " camera "
        + (camera ? "true" : "false") + " ids [";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) line += ", ";
        line += QByteArray::number(ids[i]);
    }
    line += "]\n";
    // One write per line, so lines of frames composed at once never interleave.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Standard output is fully buffered when it goes to a pipe or a file, so without the flush the
    // lines would arrive late.
    std::fflush(stdout);
}

} // namespace

FrameCompositor::FrameCompositor()
    : queue_(QByteArrayLiteral("quillboard.render"))
{
}

FrameCompositor::~FrameCompositor() = default;

void FrameCompositor::setRenderLogging(bool on)
{
    renderLoggingOn = on;
}

bool FrameCompositor::renderLogging()
{
    return renderLoggingOn;
}

void FrameCompositor::startRequest(CompositionRequest request, Completion done)
{
    queue_.post([request = std::move(request), done = std::move(done)] {
        try {
            done(renderRequest(request), std::nullopt);
        } catch (const MediaError& error) {
            done({}, error);
        }
    });
}

QImage FrameCompositor::renderRequest(const CompositionRequest& request)
{
    QImage frame;
    renderRequest(request, frame);
    return frame;
}

void FrameCompositor::renderRequest(const CompositionRequest& request, QImage& frame, DirectScreen* direct)
{
    // Cleared before the first check can throw, so that areas left from an earlier frame are not
    // taken for this one's.
    if (direct) *direct = {};
    const RenderInstruction* instruction = request.instruction.get();
    if (!instruction) throw MediaError::compositorFailed();
    const QSize size = request.renderSize;
    if (size.width() < 1 || size.height() < 1) throw MediaError::compositorFailed();
    // While another QImage shares the pixels, as an export's frame does until the encoder drops
    // it, isDetached is false and drawing would first copy the whole old picture. A new picture
    // avoids that copy.
    if (frame.size() != size || frame.format() != QImage::Format_ARGB32_Premultiplied || !frame.isDetached())
        frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull()) throw MediaError::compositorFailed();

    const RenderSnapshot snapshot = instruction->box ? instruction->box->value() : RenderSnapshot();
    const double t = snapshot.sourceTime(request.compositionTime);
    const QImage screen = request.sources.frame(instruction->screenTrack);
    const YuvPicture screenPlanes = request.sources.planesOf(instruction->screenTrack);
    const QImage camera
        = instruction->cameraTrack ? request.sources.frame(*instruction->cameraTrack) : QImage();
    if (renderLoggingOn)
        logFrame(!screen.isNull() || !screenPlanes.isNull(), !camera.isNull(), request.sourceTrackIDs);
    try {
        // Planes win over a picture of the screen when both are there; without planes `direct`
        // stays empty.
        if (screenPlanes.isNull()) {
            composeFrame(frame, screen, camera, snapshot, t);
        } else {
            composeFrame(frame, screenPlanes, camera, snapshot, t, direct);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory fails this frame (and an export with it) with a message, rather than the
        // application.
        throw MediaError::failed(QStringLiteral("There was not enough memory to draw a frame of the video."));
    }
}

} // namespace tavelo
