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
    return waylandDisplay.trimmed().isEmpty() ? CaptureBackend::x11 : CaptureBackend::wayland;
}

CaptureBackend sessionCaptureBackend()
{
    const auto environment = QProcessEnvironment::systemEnvironment();
    return captureBackendFor(environment.value(QStringLiteral("XDG_SESSION_TYPE")),
        environment.value(QStringLiteral("WAYLAND_DISPLAY")));
}

} // namespace tavelo
