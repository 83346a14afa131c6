#pragma once

#include <QPointF>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

namespace tavelo {

// One xcb connection to the X server, owned by one capture thread. Errors never end the
// process (unlike Xlib's default handlers): a lost server shows as hasError().
class X11Connection {
public:
    // An empty name means $DISPLAY.
    explicit X11Connection(const QString& displayName);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    bool hasError() const;
    xcb_connection_t* get() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_ ? screen_->root : 0; }

    // The main display as it is now: the primary RandR output's rectangle of the root, or the
    // whole root when there is no primary output.
    QRect mainDisplay() const;

    // The window's rectangle in root coordinates; nothing when the window does not exist.
    std::optional<QRect> windowRect(xcb_window_t window) const;

    struct Pointer {
        QPointF position; // root coordinates
        bool leftDown = false;
    };
    std::optional<Pointer> pointer() const;
    // Whether the window under the pointer now is `window` or one of its descendants, so that
    // nothing stacked above `window` lies there.
    bool pointerIsOver(xcb_window_t window) const;

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

} // namespace tavelo
