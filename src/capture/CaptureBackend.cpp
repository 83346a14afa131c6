/*
 * Chooses between X11 and Wayland capture from two environment values; the choice itself takes
 * them as arguments and depends on nothing else.
 */
#include "capture/CaptureBackend.h"

#include <QProcessEnvironment>

namespace tavelo {

CaptureBackend captureBackendFor(const QString& sessionType, const QString& waylandDisplay)
{
    const QString type = sessionType.trimmed().toLower();
    if (type == QLatin1String("wayland")) {
        return CaptureBackend::wayland;
    }
    if (type == QLatin1String("x11")) {
        return CaptureBackend::x11;
    }
    // For example, "tty" with "wayland-0" gives wayland, while "tty" with a blank display gives
    // x11, as blanks count as unset.
    return waylandDisplay.trimmed().isEmpty() ? CaptureBackend::x11 : CaptureBackend::wayland;
}

CaptureBackend sessionCaptureBackend()
{
    const auto environment = QProcessEnvironment::systemEnvironment();
    return captureBackendFor(environment.value(QStringLiteral("XDG_SESSION_TYPE")),
        environment.value(QStringLiteral("WAYLAND_DISPLAY")));
}

QString screenCastPortalPackages()
{
    return QStringLiteral(
        "xdg-desktop-portal with your desktop's back end (xdg-desktop-portal-gnome on GNOME, "
        "xdg-desktop-portal-kde on KDE Plasma, xdg-desktop-portal-wlr on Sway and other wlroots desktops)");
}

} // namespace tavelo
