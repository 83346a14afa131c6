#pragma once

#include <QString>

namespace tavelo {

// How a take reaches the screen: X11 grabs, or the desktop's ScreenCast portal and PipeWire on a
// Wayland session (where grabs of the root window see only XWayland's own windows).
enum class CaptureBackend {
    x11,
    wayland,
};

// The back end for a session with these values of XDG_SESSION_TYPE and WAYLAND_DISPLAY. The
// session type decides when it is "x11" or "wayland"; otherwise (a session started without a
// login manager, "tty", unset) a Wayland display means Wayland.
CaptureBackend captureBackendFor(const QString& sessionType, const QString& waylandDisplay);

// The back end for the session this process runs in.
CaptureBackend sessionCaptureBackend();

// What a Wayland desktop needs installed for Tavelo to record it, as the object of "Install …".
QString screenCastPortalPackages();

} // namespace tavelo
