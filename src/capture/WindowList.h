#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavelo {

// One top-level window the capture engine can record.
struct ListedWindow {
    std::uint32_t id = 0; // the client window (what a window source records)
    std::optional<qint64> pid; // _NET_WM_PID, when the window says
};

// The X server's top-level client windows, front first where the window manager says the order:
// its stacking list (_NET_CLIENT_LIST_STACKING), else its client list (_NET_CLIENT_LIST), else the
// root's viewable children that are not override-redirect, top first, each as the client window
// inside it (the descendant with WM_STATE). Throws RecordingError::noDisplay when the server cannot
// be reached. `displayName` empty means $DISPLAY.
std::vector<ListedWindow> listWindows(const QString& displayName = {});

} // namespace tavelo
