#pragma once

#include "capture/FrameSource.h"

#include <chrono>
#include <memory>

namespace tavelo {

class PipeWireStream;

// The pictures of a ScreenCast portal's stream: the newest one at every tick of the take (the
// desktop sends one only when the screen changes), fitted into the take's first size when a
// window's changes.
class PortalFrameSource : public FrameSource {
public:
    // The desktop's first picture comes within about 50 ms of the connection; a stream without
    // one by then never agreed on a picture format with Tavelo.
    static constexpr auto kFirstPicture = std::chrono::milliseconds(2500);

    // A picture reaches Tavelo a little after its time stamp (the desktop copies it, PipeWire hands
    // it on). Read this many seconds behind the host clock, each one lands at its own time
    // rather than at the tick after it came.
    static constexpr double kLateness = 2 / 60.0;

    // `rect` is the take's rectangle for the pointer (an area in screen points); empty: the
    // picture's own.
    explicit PortalFrameSource(
        std::shared_ptr<PipeWireStream> stream, QRectF rect = {}, double lateness = kLateness);
    ~PortalFrameSource() override;

    Take open(const CaptureSource& source) override;
    std::unique_ptr<Buffer> newBuffer(std::size_t bytes) override;
    double lateness() const override;
    Grab grab(Buffer& into, double now, QString& failure) override;
    QString noFirstPicture(const CaptureSource& source) const override;

    static QString noPictureMessage();

private:
    std::shared_ptr<PipeWireStream> stream_;
    QRectF rect_;
    double lateness_;
    QSize take_;
};

} // namespace tavelo
