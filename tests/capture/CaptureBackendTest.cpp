#include "capture/CaptureBackend.h"

#include <gtest/gtest.h>

using namespace tavelo;

TEST(CaptureBackend, FollowsTheSessionTypeThenTheWaylandDisplay)
{
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        CaptureBackend expected;
    };
    const Case cases[] = {
        { "wayland", "wayland-0", CaptureBackend::wayland },
        { "wayland", "", CaptureBackend::wayland }, // the portal is on D-Bus, not on the display
        { "Wayland", "", CaptureBackend::wayland },
        { "x11", "", CaptureBackend::x11 },
        { "x11", "wayland-0", CaptureBackend::x11 }, // a nested compositor inside an X11 session
        { "", "wayland-1", CaptureBackend::wayland }, // started without a login manager
        { "tty", "wayland-0", CaptureBackend::wayland },
        { "tty", "", CaptureBackend::x11 },
        { "", "  ", CaptureBackend::x11 },
        { "", "", CaptureBackend::x11 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(captureBackendFor(QString::fromUtf8(c.sessionType), QString::fromUtf8(c.waylandDisplay)),
            c.expected)
            << "XDG_SESSION_TYPE='" << c.sessionType << "' WAYLAND_DISPLAY='" << c.waylandDisplay << "'";
}
