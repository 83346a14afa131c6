#pragma once

#include "app/CaptureProbe.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

namespace tavelo {

// The probe of this computer: V4L2 cameras, PulseAudio sources (also served by PipeWire), and the
// X11 display with its windows.
class SystemCaptureProbe final : public CaptureProbe {
public:
    struct Settings {
        QString x11Display; // empty: $DISPLAY
        QString pulseServer; // empty: the default server
        QString deviceFolder = QStringLiteral("/dev"); // where the "video…" nodes are
        // The desktop session's type ($XDG_SESSION_TYPE) and whether $WAYLAND_DISPLAY is set: only
        // an X11 session lets an X client see other programs' windows.
        QString sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
        bool waylandDisplay = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
        pid_t ownProcess = 0; // 0: this process; its windows are never offered
        // Whether the desktop offers the ScreenCast portal (Wayland); empty: asks the session bus.
        std::function<bool()> screenCastOffered;
    };

    SystemCaptureProbe();
    explicit SystemCaptureProbe(Settings settings);

    // Cameras: the V4L2 nodes that capture video, by number, named by their driver's card name;
    // the first is the default (Linux has no system choice). Microphones: the sound server's
    // sources without the monitors of its outputs; the server's default source is the default
    // unless it is such a monitor.
    DeviceLists readDevices() override;
    // screen: an X11 session whose display answers, or a Wayland session whose desktop offers the
    // ScreenCast portal. camera: authorized when a "video…" node opens
    // or none exists, denied when nodes exist and none may be opened for lack of rights.
    // microphone: authorized when the sound server answers, else denied.
    Permissions readPermissions() override;
    WindowListing listWindows() override;
    // The sound server's sources coming and going (and the server itself), and "video…" nodes
    // appearing in and leaving the device folder.
    std::unique_ptr<DeviceWatch> watchDevices() override;

    bool isX11Session() const;
    // The "video…" nodes of `folder` ("video0", "video1", … "video10"), in number order.
    static QStringList cameraNodes(const QString& folder);

private:
    Settings settings_;
};

} // namespace tavelo
