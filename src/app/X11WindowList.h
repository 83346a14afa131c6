#pragma once

#include "app/CaptureProbe.h"

#include <QSize>
#include <QString>

#include <sys/types.h>

namespace tavelo {

// Rules of the window list.
struct WindowListRules {
    static constexpr int kMinimumWidth = 240; // both inclusive
    static constexpr int kMinimumHeight = 160;
    static constexpr int kMostChoices = 24;
    static constexpr int kThumbnailWidth = 520;
};

// A thumbnail 520 pixels wide in the window's proportions, at least 2 pixels high.
QSize thumbnailSize(QSize window);

// The windows of other programs on `display` (empty: $DISPLAY) that the user may record, front
// first: client windows from the window manager's list (else the top-level windows) that are
// viewable, not override-redirect, not minimised, of no type or of the normal or dialog type, at
// least 240 × 160, and not of `ownProcess`. At most 24, each with a thumbnail taken one after
// another. Blocks on the X server: call it off the GUI thread.
WindowListing listX11Windows(const QString& display, pid_t ownProcess);

} // namespace tavelo
