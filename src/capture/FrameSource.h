#pragma once

#include "capture/CaptureSource.h"

#include <QRectF>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tavelo {

// Where the pictures of a take come from (X11 grabs, or the desktop's stream through the
// ScreenCast portal): the recorder asks for one every 1/60 s on its capture thread and encodes
// what it gets, the same way for every source.
class FrameSource {
public:
    // Memory a picture is copied into: BGRx of the take's size, rows back to back.
    class Buffer {
    public:
        virtual ~Buffer() = default;
        virtual std::uint8_t* data() = 0;
    };

    struct Take {
        QRectF rect; // in the source's coordinates, for the pointer
        std::optional<std::uint32_t> window; // X11 window takes
        QSize pixelSize;
    };

    enum class Grab {
        picture, // copied
        none, // nothing this time; the recorder asks again at its next tick
        ended, // the desktop stopped sharing: the take ends as a stop ends it
    };

    virtual ~FrameSource() = default;

    // Ready for the first grab. Throws RecordingError when `source` can't be recorded.
    virtual Take open(const CaptureSource& source) = 0;
    // How many seconds behind the host clock the recorder reads the pictures: a source whose
    // pictures come after their own time is asked for an earlier moment, so that each one is in
    // the movie at its time (the movie's start moves back by as much, and sound and pointer with
    // it). 0: pictures are taken when asked for.
    virtual double lateness() const { return 0; }
    // Null when memory runs out.
    virtual std::unique_ptr<Buffer> newBuffer(std::size_t bytes) = 0;
    // Copies the picture of `now` (host time, lateness() behind the clock) into `into`. Sets
    // `failure` to end the take with that message (the display went away, the window was closed).
    virtual Grab grab(Buffer& into, double now, QString& failure) = 0;
    // Why the start failed when no picture came in time.
    virtual QString noFirstPicture(const CaptureSource& source) const = 0;
};

// Copies a picture of `size` (`stride` bytes a row) into `out`, BGRx of `take` size: as it is when
// the sizes match bar the odd pixel dropped for the encoder, else fitted on black (a resized
// window or display, whose pointer goes through the same fit).
void copyFitted(const std::uint8_t* pixels, QSize size, int stride, std::uint8_t* out, QSize take);

} // namespace tavelo
