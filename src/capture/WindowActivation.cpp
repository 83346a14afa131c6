#include "capture/WindowActivation.h"

#include "capture/X11Connection.h"

#include <cstdlib>
#include <cstring>

namespace tavelo {

namespace {

// The source indication of a request made for the user by a pager or task switcher, which window
// managers honour without their focus-stealing prevention.
constexpr std::uint32_t kSourcePager = 2;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

bool activateWindow(std::uint32_t window, const QString& displayName)
{
    X11Connection x11(displayName);
    if (x11.hasError() || !x11.windowRect(window)) return false;
    xcb_connection_t* connection = x11.get();
    const xcb_atom_t active = atom(connection, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE) return false;

    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = active;
    message.data.data32[0] = kSourcePager;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, x11.root(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    // Without a window manager nobody answers the request; raising it is what remains.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // A round trip, so both requests have reached the server before the connection closes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return !x11.hasError();
}

} // namespace tavelo
