#pragma once

#include <QString>

#include <cstdint>

namespace tavelo {

// Asks the window manager to bring an X11 window to the front and give it the focus (an EWMH
// _NET_ACTIVE_WINDOW request on behalf of the user, as a task switcher makes). Blocks on the X
// server briefly: call it off the GUI thread. False when the display or the window is gone.
bool activateWindow(std::uint32_t window, const QString& displayName = {});

} // namespace tavelo
