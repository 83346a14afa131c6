#pragma once

#include "app/DeviceWatch.h"
#include "capture/DeviceOption.h"
#include "capture/Permissions.h"
#include "capture/WindowChoice.h"

#include <QString>

#include <memory>
#include <vector>

namespace tavelo {

// The capture devices as the system lists them, with its own default choices (empty: none).
struct DeviceLists {
    std::vector<DeviceOption> cameras;
    std::vector<DeviceOption> microphones;
    QString defaultCamera;
    QString defaultMicrophone;
};

// The windows the user may record, with thumbnails. `listed` is false when the display could not
// be read at all.
struct WindowListing {
    bool listed = false;
    std::vector<WindowChoice> choices;
};

// What the system offers for capture: devices, whether they may be used, and the windows of
// other programs. Every call may wait on devices, the sound server or the X server, so the
// application calls them on worker threads; implementations must allow calls from several threads.
class CaptureProbe {
public:
    virtual ~CaptureProbe() = default;
    virtual DeviceLists readDevices() = 0;
    virtual Permissions readPermissions() = 0;
    virtual WindowListing listWindows() = 0;
    // A watch of the devices readDevices() lists, made and kept on the GUI thread by the caller;
    // null when they can't be followed.
    virtual std::unique_ptr<DeviceWatch> watchDevices() = 0;
};

} // namespace tavelo
