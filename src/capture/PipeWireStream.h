#pragma once

#include "capture/PortalFrame.h"
#include "project/RecordingMeta.h"

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

// Reads one video stream of a PipeWire server (a ScreenCast portal's monitor or window) on a
// thread of its own, "tavelo.pipewire": shared-memory pictures in any of the portal's byte
// orders, with the buffer's time, its crop (a window inside a monitor-sized buffer) and the
// pointer of its cursor data. Only the newest picture is kept, as BGRx of the part that is the
// take: the desktop sends pictures only when the screen changes, and the recorder repeats the
// newest one at its own rate.
class PipeWireStream {
public:
    struct Options {
        std::uint32_t node = 0;
        // Window streams give the pointer relative to the window rather than to the buffer.
        bool windowRelative = false;
        // A part of the buffer to keep (an area of a monitor); none keeps the stream's crop or
        // the whole buffer. In buffer pixels, or in a space of `areaSpace` laid over the buffer
        // (the monitor's size in the desktop's coordinates, which a scaled monitor's buffer is not).
        std::optional<QRect> area;
        std::optional<QSize> areaSpace;
    };

    PipeWireStream();
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // Connects to the server on `fd` (taken over, closed by the stream) and asks for the node.
    // False, with a message for the user, when the connection fails at once; a stream that never
    // negotiates is seen by waitForPicture().
    bool start(int fd, Options options, QString* error);
    // Waits until the first picture came (true), the stream ended or the time ran out (false).
    bool waitForPicture(std::chrono::milliseconds timeout);
    // Calls `use` with the newest picture (BGRx, width × 4 bytes a row) and its host time, under
    // the stream's lock; false, without calling, before the first picture.
    bool withPicture(const std::function<void(const std::uint8_t* bgrx, QSize size, double time)>& use);
    // Calls `use` as withPicture() does with the picture of `time` (host seconds): the newest one
    // whose own time is not after it, or the oldest kept when none is. Older pictures are let go,
    // so the times asked for must only move on. False, without calling, before the first picture.
    bool withPictureAt(
        double time, const std::function<void(const std::uint8_t* bgrx, QSize size, double time)>& use);
    // Counts the pictures received so far.
    std::uint64_t pictures() const;
    // The pointer samples since the last call, in host seconds and 0…1 across the picture.
    std::vector<CursorSample> takePointer();
    // The stream carries cursor data (the desktop draws no pointer into the picture).
    bool hasPointerData() const;
    // The server or the desktop ended the stream after it had begun (or it failed to begin).
    bool hasEnded() const;
    QString endReason() const;
    // Disconnects; harmless when never started.
    void stop();

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace tavelo
