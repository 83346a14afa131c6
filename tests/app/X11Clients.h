#pragma once

#include "capture/X11TestSupport.h"

#include <QByteArray>
#include <QColor>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>
#include <vector>

typedef struct xcb_connection_t xcb_connection_t;

namespace tavelo::test {

// A desktop of the test's own: an Xvfb server and, when asked, openbox managing it. Nothing else
// draws there, so what a window list finds is what the test made.
class PrivateDesktop {
public:
    explicit PrivateDesktop(bool windowManager, QSize size = { 1280, 800 });
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // Empty when the server did not start (or the window manager did not take over).
    QString display() const { return ready_ ? display_ : QString(); }

private:
    PrivateXServer server_;
    QProcess windowManager_;
    QTemporaryDir dir_;
    QString display_;
    bool ready_ = false;
};

// How one test window presents itself to the window manager and the window list.
struct ClientWindow {
    QRect rect { 40, 40, 320, 200 };
    QColor colour { 40, 120, 200 };
    QByteArray type {}; // a _NET_WM_WINDOW_TYPE_… atom name; empty: no type
    std::optional<std::uint32_t> pid {}; // _NET_WM_PID
    QByteArray wmClass {}; // the class name (the instance is its lower-case form); empty: none
    QString netName {}; // _NET_WM_NAME (UTF-8); empty: none
    QByteArray wmName {}; // WM_NAME (Latin-1); empty: none
    bool overrideRedirect = false;
    bool minimised = false; // mapped iconic
};

// Plain X windows painted by the server in one colour, on one connection.
class ClientWindows {
public:
    explicit ClientWindows(const QString& display);
    ~ClientWindows();
    ClientWindows(const ClientWindows&) = delete;
    ClientWindows& operator=(const ClientWindows&) = delete;

    // Creates and maps the window, and waits until the window manager (if any) has taken it.
    std::uint32_t add(const ClientWindow& client);
    // Waits until every window added is mapped as asked.
    bool settle(int timeoutMs = 15000);

private:
    std::uint32_t atom(const char* name);
    // Those of our windows the window manager lists.
    std::vector<std::uint32_t> managedIds();
    xcb_connection_t* connection_ = nullptr;
    std::vector<std::pair<std::uint32_t, ClientWindow>> windows_;
};

} // namespace tavelo::test
