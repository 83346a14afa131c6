/*
 * Opens a connection to an X server, finds the screen the display name asks for, and answers
 * questions about displays, windows and the pointer in root coordinates. Each query first checks
 * hasError(), which also protects the use of `screen_`, then waits for the server's replies. A
 * failed reply becomes an empty result or, in mainDisplay(), the whole root.
 */
#include "capture/X11Connection.h"

#include "capture/XcbReply.h"

#include <xcb/randr.h>

#include <cstdlib>
#include <memory>

namespace tavelo {

X11Connection::X11Connection(const QString& displayName)
{
    int screenNumber = 0;
    const QByteArray name = displayName.toLocal8Bit();
    // A null name makes xcb use $DISPLAY. The result is an object even on failure, to be tested
    // with xcb_connection_has_error() and still disconnected.
    connection_ = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // For ":0.1" the number is 1, so the iterator advances once. A number past the last screen
    // leaves `screen_` null, which hasError() reports.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (it.rem) screen_ = it.data;
}

X11Connection::~X11Connection()
{
    if (connection_) xcb_disconnect(connection_);
}

bool X11Connection::hasError() const
{
    return !connection_ || xcb_connection_has_error(connection_) || !screen_;
}

QRect X11Connection::mainDisplay() const
{
    if (hasError()) return {};
    // The root as it is now: the connection's setup keeps the size it had when it was made.
    QRect whole(0, 0, screen_->width_in_pixels, screen_->height_in_pixels);
    if (auto root = xcbReply(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, screen_->root), nullptr)))
        whole = QRect(0, 0, root->width, root->height);
    auto primary = xcbReply(xcb_randr_get_output_primary_reply(
        connection_, xcb_randr_get_output_primary(connection_, screen_->root), nullptr));
    if (!primary || primary->output == XCB_NONE) return whole;
    auto output = xcbReply(xcb_randr_get_output_info_reply(
        connection_, xcb_randr_get_output_info(connection_, primary->output, XCB_CURRENT_TIME), nullptr));
    // An output that is switched off has no CRTC, and so no place on the root.
    if (!output || output->crtc == XCB_NONE) return whole;
    auto crtc = xcbReply(xcb_randr_get_crtc_info_reply(
        connection_, xcb_randr_get_crtc_info(connection_, output->crtc, XCB_CURRENT_TIME), nullptr));
    if (!crtc || crtc->width == 0 || crtc->height == 0) return whole;
    return QRect(crtc->x, crtc->y, crtc->width, crtc->height);
}

std::optional<QRect> X11Connection::windowRect(xcb_window_t window) const
{
    if (hasError()) return std::nullopt;
    auto geometry
        = xcbReply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry) return std::nullopt;
    // The geometry's own position is relative to the parent, often a window manager's frame, so
    // the window's origin is translated instead: a client at (4,24) in a borderless frame at
    // (100,100) gives (104,124).
    auto translated = xcbReply(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0), nullptr));
    if (!translated) return std::nullopt;
    return QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
}

std::optional<X11Connection::Pointer> X11Connection::pointer() const
{
    if (hasError()) return std::nullopt;
    auto state = xcbReply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, screen_->root), nullptr));
    if (!state) return std::nullopt;
    // The position and the button come from one reply, so they belong to the same moment.
    return Pointer { QPointF(state->root_x, state->root_y), (state->mask & XCB_BUTTON_MASK_1) != 0 };
}

bool X11Connection::pointerIsOver(xcb_window_t window) const
{
    if (hasError()) return false;
    // Each answer names the child of the asked window on the way down to the pointer's window.
    xcb_window_t at = screen_->root;
    // With the client inside a frame, the first answer names the frame and the second the client.
    // Each step is a round trip, and the bound keeps a tree that changes meanwhile from holding
    // the loop.
    for (int depth = 0; depth < 64; ++depth) {
        auto state
            = xcbReply(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, at), nullptr));
        if (!state || !state->same_screen || state->child == XCB_NONE) return false;
        // Matching on the way down means a pointer over a descendant of `window` counts too, while
        // one over another window covering it does not.
        if (state->child == window) return true;
        at = state->child;
    }
    return false;
}

} // namespace tavelo
