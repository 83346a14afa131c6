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

// The X server's top-level windows: the window manager's client list (_NET_CLIENT_LIST, stacking
// order not implied) when a window manager keeps one, else the root's mapped children. Throws
// RecordingError::noDisplay when the server cannot be reached. `displayName` empty means $DISPLAY.
std::vector<ListedWindow> listWindows(const QString& displayName = {});

} // namespace tavelo
