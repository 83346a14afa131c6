#pragma once

#include <QRectF>

#include <cstdint>

namespace tavelo {

// What one take records.
struct CaptureSource {
    enum class Kind {
        display, // the whole main display
        window, // one window, whatever lies above or below it
        area, // a rectangle of the main display
    };

    Kind kind = Kind::display;
    // X11 window id (Window takes): the same window gives the picture and the pointer's rectangle.
    std::uint32_t window = 0;
    // Global screen points, origin at the top left of the root window (Area takes).
    QRectF area;

    static CaptureSource display() { return {}; }
    static CaptureSource ofWindow(std::uint32_t id) { return { Kind::window, id, {} }; }
    static CaptureSource ofArea(const QRectF& rect) { return { Kind::area, 0, rect }; }
};

} // namespace tavelo
