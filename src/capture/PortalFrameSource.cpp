/*
 * Feeds a take with pictures from a PipeWireStream it shares with others. open() has to run before
 * grab(): it waits for the first picture and fixes take_, the pixel size into which each grab()
 * then fits whatever size the stream has at that moment. Buffers come from newBuffer() and are
 * filled through their data() pointer.
 */
#include "capture/PortalFrameSource.h"

#include "capture/CaptureGeometry.h"
#include "capture/PipeWireStream.h"
#include "capture/RecordingError.h"

#include <cstdlib>

namespace tavelo {

namespace {

// Takes ownership of `data` and releases it with std::free, so the pointer must come from malloc.
class HeapBuffer : public FrameSource::Buffer {
public:
    explicit HeapBuffer(std::uint8_t* data)
        : data_(data)
    {
    }
    ~HeapBuffer() override { std::free(data_); }
    std::uint8_t* data() override { return data_; }

private:
    std::uint8_t* data_;
};

} // namespace

PortalFrameSource::PortalFrameSource(std::shared_ptr<PipeWireStream> stream, QRectF rect, double lateness)
    : stream_(std::move(stream))
    , rect_(rect)
    , lateness_(lateness)
{
}

PortalFrameSource::~PortalFrameSource() = default;

QString PortalFrameSource::noPictureMessage()
{
    return QStringLiteral("The screen recording didn't start: the desktop's screen stream gave no picture. "
                          "Try again, or restart the desktop session if it keeps happening.");
}

FrameSource::Take PortalFrameSource::open(const CaptureSource&)
{
    if (!stream_->waitForPicture(kFirstPicture)) throw RecordingError::failed(noPictureMessage());
    QSize size;
    // Only the size is taken out; the pixels are left for grab().
    stream_->withPicture([&](const std::uint8_t*, QSize picture, double) { size = picture; });
    take_ = pixelSizeFor(size, 1.0);
    Take take;
    // Without a rectangle of its own, the take gets the picture's size from (0, 0), before
    // pixelSizeFor() is applied.
    take.rect = rect_.isEmpty() ? QRectF(QPointF(0, 0), size) : rect_;
    take.pixelSize = take_;
    return take;
}

std::unique_ptr<FrameSource::Buffer> PortalFrameSource::newBuffer(std::size_t bytes)
{
    auto* data = static_cast<std::uint8_t*>(std::malloc(bytes));
    // A failed allocation is reported as null, not thrown, so the caller has to test for it.
    if (!data) return nullptr;
    return std::make_unique<HeapBuffer>(data);
}

double PortalFrameSource::lateness() const
{
    return lateness_;
}

FrameSource::Grab PortalFrameSource::grab(Buffer& into, double now, QString&)
{
    // Tested before any copying, so an ended stream gives Grab::ended and not Grab::none.
    if (stream_->hasEnded()) return Grab::ended;
    const bool copied = stream_->withPictureAt(now, [&](const std::uint8_t* bgrx, QSize size, double) {
        // The stream's rows are taken as packed, four bytes a pixel with no padding.
        copyFitted(bgrx, size, size.width() * 4, into.data(), take_);
    });
    return copied ? Grab::picture : Grab::none;
}

QString PortalFrameSource::noFirstPicture(const CaptureSource&) const
{
    return noPictureMessage();
}

} // namespace tavelo
