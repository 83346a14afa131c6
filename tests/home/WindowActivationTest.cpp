#include "capture/WindowActivation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace tavelo;

namespace {

// The window the window manager reports active, read from the root window.
std::uint32_t activeWindow()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const char* name = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    std::uint32_t active = 0;
    if (atom) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (reply && xcb_get_property_value_length(reply) == 4)
            active = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
    }
    std::free(atom);
    xcb_disconnect(connection);
    return active;
}

bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

// The window picker's choice comes to the front with the focus, as a task switcher brings it.
TEST(WindowActivation, BringsTheChosenWindowForward)
{
    QWidget chosen;
    chosen.setWindowTitle("Chosen");
    chosen.setGeometry(100, 100, 300, 200);
    chosen.show();
    QWidget other;
    other.setWindowTitle("Other");
    other.setGeometry(150, 150, 300, 200);
    other.show();
    other.activateWindow();
    const auto chosenId = std::uint32_t(chosen.winId());
    ASSERT_TRUE(waitFor([&] { return activeWindow() == std::uint32_t(other.winId()); }))
        << "the test session runs a window manager";

    EXPECT_TRUE(activateWindow(chosenId));
    EXPECT_TRUE(waitFor([&] { return activeWindow() == chosenId; }));

    // A window that is gone is reported, not an error of the display.
    EXPECT_FALSE(activateWindow(0x7fffff0));
}
