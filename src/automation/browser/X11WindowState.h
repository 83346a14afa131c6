#pragma once

#include <QStringList>

class QWidget;

namespace tavelo {

// EWMH window states of a top-level widget on X11 (_NET_WM_STATE_ABOVE, …_BELOW, …). A level
// change must not go through QWidget::setWindowFlags, which hides a shown window (and so ends its
// recording). Before the window is mapped the property is written for the window manager to read
// at map time; afterwards the window manager is asked by client message. No-ops off X11.
class X11WindowState {
public:
    static bool available();
    static void set(QWidget* window, const QStringList& states, bool on);
    // Shows the window on every desktop.
    static void setOnAllDesktops(QWidget* window);
    static QStringList states(QWidget* window);
};

} // namespace tavelo
