#include "capture/WindowList.h"

#include "capture/RecordingError.h"
#include "capture/X11Connection.h"
#include "capture/XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tavelo {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    auto answer = xcbReply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a property of `type`; empty when the window has none.
std::vector<std::uint32_t> cardinals(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE) return {};
    auto value = xcbReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1 << 16), nullptr));
    if (!value || value->format != 32 || value->type != type) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(value.get()));
    const int count = xcb_get_property_value_length(value.get()) / 4;
    return std::vector<std::uint32_t>(data, data + count);
}

// The client inside a top-level window: the window itself or a descendant with WM_STATE, as a
// window manager without the EWMH lists reparents it; none when there is no such window.
xcb_window_t clientOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t wmState, int depth = 0)
{
    auto state = xcbReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, wmState, XCB_ATOM_ANY, 0, 0), nullptr));
    if (state && state->type != XCB_ATOM_NONE) return window;
    if (depth >= 2) return 0;
    auto tree = xcbReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i)
        if (const xcb_window_t client = clientOf(connection, children[i], wmState, depth + 1)) return client;
    return 0;
}

// The root's viewable children that are not override-redirect, top first, each as its client.
std::vector<xcb_window_t> mappedChildren(xcb_connection_t* connection, xcb_window_t root)
{
    std::vector<xcb_window_t> windows;
    auto tree = xcbReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) return windows;
    const xcb_atom_t wmState = atom(connection, "WM_STATE");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        auto attributes = xcbReply(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect)
            continue;
        const xcb_window_t client = wmState == XCB_ATOM_NONE ? 0 : clientOf(connection, children[i], wmState);
        windows.push_back(client ? client : children[i]);
    }
    return windows;
}

} // namespace

std::vector<ListedWindow> listWindows(const QString& displayName)
{
    X11Connection x11(displayName);
    if (x11.hasError()) throw RecordingError::noDisplay();
    xcb_connection_t* connection = x11.get();
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");

    // The stacking list runs bottom to top; the plain client list has no order of its own.
    std::vector<xcb_window_t> ids
        = cardinals(connection, x11.root(), atom(connection, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    std::reverse(ids.begin(), ids.end());
    if (ids.empty())
        ids = cardinals(connection, x11.root(), atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    if (ids.empty()) ids = mappedChildren(connection, x11.root());

    std::vector<ListedWindow> windows;
    windows.reserve(ids.size());
    for (xcb_window_t id : ids) {
        ListedWindow window { id, std::nullopt };
        const std::vector<std::uint32_t> pid = cardinals(connection, id, pidAtom, XCB_ATOM_CARDINAL);
        if (!pid.empty()) window.pid = pid.front();
        windows.push_back(window);
    }
    if (x11.hasError()) throw RecordingError::noDisplay();
    return windows;
}

} // namespace tavelo
