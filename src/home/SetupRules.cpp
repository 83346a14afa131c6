#include "home/SetupRules.h"

namespace tavelo {

SourceTexts sourceTexts(SourceKind kind, CaptureBackend backend)
{
    switch (kind) {
    case SourceKind::display:
        return { QStringLiteral("Full screen"), QStringLiteral("display"),
            QStringLiteral("Everything on your main display."), QStringLiteral("Start recording") };
    case SourceKind::window:
        return { QStringLiteral("Window"), QStringLiteral("macwindow"),
            backend == CaptureBackend::wayland ? QStringLiteral("Your desktop asks which window to share.")
                                               : QStringLiteral("One app window, even if others overlap it."),
            QStringLiteral("Choose a window") };
    case SourceKind::area:
        return { QStringLiteral("Area"), QStringLiteral("rectangle.dashed"),
            QStringLiteral("Drag out any rectangle on screen."), QStringLiteral("Select an area") };
    }
    return {};
}

CameraBox cameraBoxFor(const Permissions& permissions, const QString& cameraID, bool isBusy)
{
    if (permissions.camera != AuthorizationStatus::authorized) return CameraBox::accessHint;
    if (cameraID.isEmpty() || isBusy) return CameraBox::nothing;
    return CameraBox::preview;
}

bool canRecord(bool isBusy, bool loadingWindows)
{
    return !isBusy && !loadingWindows;
}

QString captureLimitNote(CaptureBackend backend)
{
    // A Wayland program sees presses only on its own windows.
    return backend == CaptureBackend::wayland
        ? QStringLiteral("On Wayland, Tavelo can't see clicks: add zooms in the editor.")
        : QString();
}

QString screenAccessNote(CaptureBackend backend)
{
    if (backend == CaptureBackend::wayland)
        return QStringLiteral(
            "On Wayland, Tavelo records through your desktop's screen-sharing portal, which isn't running. "
            "Install %1, then log in again.")
            .arg(screenCastPortalPackages());
    return QStringLiteral(
        "Screen recording needs an X11 session. In a Wayland session, log out and choose an "
        "X11 session, then reopen Tavelo.");
}

PermissionRow screenPermissionRow(const Permissions& permissions)
{
    return { QStringLiteral("Screen recording"), permissions.screen };
}

PermissionRow cameraPermissionRow(const Permissions& permissions)
{
    return { QStringLiteral("Camera"), permissions.camera == AuthorizationStatus::authorized };
}

PermissionRow microphonePermissionRow(const Permissions& permissions)
{
    return { QStringLiteral("Microphone"), permissions.microphone == AuthorizationStatus::authorized };
}

} // namespace tavelo
