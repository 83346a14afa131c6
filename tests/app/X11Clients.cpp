/*
 * Provides a private X desktop and plain coloured windows for tests to look at. PrivateDesktop
 * runs openbox on its own server and is ready once a window manager has announced itself on the
 * root window. ClientWindows creates windows over one xcb connection and records them in windows_,
 * which settle() uses to wait for them and the destructor to remove them. add() does not wait for
 * its window to show, so settle() must come before anything inspects it. The waits poll against a
 * time limit and so give up instead of hanging.
 */
#include "app/X11Clients.h"

#include <QElapsedTimer>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/prctl.h>

namespace tavelo::test {

namespace {

// Owns a reply that xcb allocated with malloc. A failed request gives null, so test it before
// using the arrow. It must not be copied, as both copies would free the same reply.
template <typename Reply> struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// Packs the colour as 0xRRGGBB, dropping alpha: (220, 30, 30) becomes 0xDC1E1E.
std::uint32_t pixelOf(const QColor& colour)
{
    return (std::uint32_t(colour.red()) << 16) | (std::uint32_t(colour.green()) << 8)
        | std::uint32_t(colour.blue());
}

// Tries the condition before looking at the clock, so it runs at least once even with a limit of
// 0. The limit is checked between tries and does not interrupt one that is slow.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool hasWindowManager(const QString& display)
{
    const QByteArray name = display.toUtf8();
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    bool found = false;
    // xcb_connect returns a connection object even when it fails, so the error is asked for here
    // and the object is released below in both cases.
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const char check[] = "_NET_SUPPORTING_WM_CHECK";
        Freed<xcb_intern_atom_reply_t> atom { xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, sizeof check - 1, check), nullptr) };
        if (atom) {
            Freed<xcb_get_property_reply_t> property { xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr) };
            // The property holds one window id, which is 4 bytes; when it is absent the length is
            // 0.
            found = property && xcb_get_property_value_length(property.reply) == 4;
        }
    }
    xcb_disconnect(c);
    return found;
}

} // namespace

PrivateDesktop::PrivateDesktop(bool windowManager, QSize size)
    : server_(size)
{
    display_ = server_.name();
    if (display_.isEmpty()) return;
    if (!windowManager) {
        ready_ = true;
        return;
    }
    // A copy of the environment, so DISPLAY changes for openbox and not for the test program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    windowManager_.setProcessEnvironment(environment);
    windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    windowManager_.setStandardOutputFile(QProcess::nullDevice());
    // It goes with the test program even when that dies without running destructors (a sanitizer's
    // report): left over, it holds ctest's output open and ctest waits for it.
    windowManager_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    windowManager_.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    // A started process may not be managing windows yet, so its announcement on the root window is
    // awaited too.
    ready_
        = windowManager_.waitForStarted(5000) && waitFor([&] { return hasWindowManager(display_); }, 10000);
}

PrivateDesktop::~PrivateDesktop()
{
    // Asks politely first and kills after 3 seconds; the last wait collects the killed process.
    // This runs before the members are destroyed, so openbox is stopped while server_ still
    // exists.
    if (windowManager_.state() != QProcess::NotRunning) {
        windowManager_.terminate();
        if (!windowManager_.waitForFinished(3000)) windowManager_.kill();
        windowManager_.waitForFinished(3000);
    }
}

ClientWindows::ClientWindows(const QString& display)
{
    const QByteArray name = display.toUtf8();
    // Given a null name, xcb takes the display from the DISPLAY variable.
    connection_ = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
}

ClientWindows::~ClientWindows()
{
    for (const auto& window : windows_)
        xcb_destroy_window(connection_, window.first);
    xcb_flush(connection_);
    // The next connection may be given the same window ids: wait until the window manager has let
    // go of these, or it could take a new window for one it is still dropping.
    waitFor([&] { return managedIds().empty(); }, 5000);
    xcb_disconnect(connection_);
}

std::vector<std::uint32_t> ClientWindows::managedIds()
{
    xcb_connection_t* c = connection_;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    Freed<xcb_get_property_reply_t> list { xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096), nullptr) };
    std::vector<std::uint32_t> ids;
    // No such property means no window manager keeps a list, so nothing is managed and the
    // destructor's wait ends at once.
    if (!list || list->type == XCB_ATOM_NONE) return ids;
    const auto* all = static_cast<const std::uint32_t*>(xcb_get_property_value(list.reply));
    // The length is in bytes and an id takes 4, so 12 bytes are three windows.
    const int count = xcb_get_property_value_length(list.reply) / 4;
    // Only this object's windows count; those of other clients on the display would otherwise hold
    // up the destructor.
    for (const auto& window : windows_)
        if (std::find(all, all + count, window.first) != all + count) ids.push_back(window.first);
    return ids;
}

// Waits for the server's answer on each call, and gives XCB_ATOM_NONE if the request fails.
std::uint32_t ClientWindows::atom(const char* name)
{
    Freed<xcb_intern_atom_reply_t> reply { xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr) };
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// All properties are set before the window is mapped, because the window manager reads them when
// it takes the window on. Fields left empty set no property at all, which is how tests get windows
// without a type, name or process id.
std::uint32_t ClientWindows::add(const ClientWindow& client)
{
    xcb_connection_t* c = connection_;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // The values must follow the order of the mask bits: background pixel, then override-redirect.
    // The server fills in the background itself, so these windows need no painting.
    const std::uint32_t values[] = { pixelOf(client.colour), client.overrideRedirect ? 1u : 0u };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(client.rect.x()),
        std::int16_t(client.rect.y()), std::uint16_t(client.rect.width()),
        std::uint16_t(client.rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);

    // Where the window asks to be and how large: the window manager keeps to it.
    const std::uint32_t hints[18] = { (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3), 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0 };
    // The first word holds the flags, 15 for position and size as set by both user and program;
    // the next four are x, y, width and height.
    std::uint32_t sizeHints[18];
    std::memcpy(sizeHints, hints, sizeof hints);
    sizeHints[1] = std::uint32_t(client.rect.x());
    sizeHints[2] = std::uint32_t(client.rect.y());
    sizeHints[3] = std::uint32_t(client.rect.width());
    sizeHints[4] = std::uint32_t(client.rect.height());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
        32, 18, sizeHints);
    if (!client.type.isEmpty()) {
        const std::uint32_t type = atom(client.type.constData());
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    }
    if (client.pid)
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*client.pid);
    if (!client.wmClass.isEmpty()) {
        // WM_CLASS is two strings, instance and class, each ended by a null byte: "Firefox" gives
        // "firefox\0Firefox\0", 16 bytes in all.
        const QByteArray value = client.wmClass.toLower() + '\0' + client.wmClass + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            std::uint32_t(value.size()), value.constData());
    }
    if (!client.netName.isEmpty()) {
        const QByteArray value = client.netName.toUtf8();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
            std::uint32_t(value.size()), value.constData());
    }
    if (!client.wmName.isEmpty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
            std::uint32_t(client.wmName.size()), client.wmName.constData());
    // The window is mapped below all the same: it is the window manager that reads this state and
    // keeps it iconic. Without one it simply shows.
    if (client.minimised) {
        // WM_HINTS with the initial state iconic.
        const std::uint32_t wmHints[9] = { 1u << 1, 0, 3, 0, 0, 0, 0, 0, 0 };
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    }
    xcb_map_window(c, window);
    xcb_flush(c);
    // The description is kept with the id, since settle() needs to know which state to expect.
    windows_.emplace_back(window, client);
    return window;
}

// True once each window added is in its expected state, false if that takes longer than the limit.
// With no windows added, the first try succeeds.
bool ClientWindows::settle(int timeoutMs)
{

    xcb_connection_t* c = connection_;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t clientList = atom("_NET_CLIENT_LIST");
    const std::uint32_t nudge = atom("_TAVELO_TEST_NUDGE");
    return waitFor(
        [&] {
            // openbox can sleep with requests it has read but not handled until the next event
            // reaches it; a property change on the root window is such an event.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, nudge, XCB_ATOM_CARDINAL, 32, 1, &nudge);
            xcb_flush(c);
            Freed<xcb_get_property_reply_t> list { xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr) };
            const bool managed = list && list->type != XCB_ATOM_NONE;
            const auto* ids
                = managed ? static_cast<const std::uint32_t*>(xcb_get_property_value(list.reply)) : nullptr;
            const int count = managed ? xcb_get_property_value_length(list.reply) / 4 : 0;
            for (const auto& [window, client] : windows_) {
                // Override-redirect windows bypass the window manager and are not expected in its
                // list.
                if (managed && !client.overrideRedirect && std::find(ids, ids + count, window) == ids + count)
                    return false;
                Freed<xcb_get_window_attributes_reply_t> attributes { xcb_get_window_attributes_reply(
                    c, xcb_get_window_attributes(c, window), nullptr) };
                if (!attributes) return false;
                const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                // Keeps waiting while the state is the wrong one: a minimised window under a
                // window manager must not be viewable, and any other must be. Viewable needs the
                // parents mapped as well, so a window whose frame is still unmapped does not pass.
                if (viewable == (client.minimised && managed)) return false;
            }
            return true;
        },
        timeoutMs);
}

} // namespace tavelo::test
