/*
 * Reads and writes EWMH window properties through Xlib, on the X connection Qt already holds. Both
 * setters first fetch the display and return when there is none, then send a request to the root
 * window for a mapped window or write the property themselves for an unmapped one. Reading goes
 * straight to the property, so a change just requested for a mapped window shows only once the
 * window manager has applied it.
 */
#include "automation/browser/X11WindowState.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tavelo {

namespace {

Display* display()
{
    // The offscreen platform can hold an X connection too, but its windows are not X windows.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

Atom atom(Display* d, const QString& name)
{
    // False makes the server create an atom it does not know yet, so a new name still gives a
    // usable one.
    return XInternAtom(d, name.toLatin1().constData(), False);
}

QList<Atom> atomList(Display* d, Window window, Atom property)
{
    QList<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 1024 atoms are read. A missing property leaves
    // the list empty.
    if (XGetWindowProperty(
            d, window, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data)
            == Success
        && data) {
        if (type == XA_ATOM && format == 32) {
            // Xlib returns format 32 data as an array of C longs, 8 bytes each on 64-bit Linux, so
            // the items must be read as Atom and not as a 32-bit type.
            const auto* values = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                atoms.append(values[i]);
            }
        }
        XFree(data);
    }
    return atoms;
}

void sendToRoot(Display* d, Window window, Atom messageType, long l0, long l1, long l2)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = messageType;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = 1; // from an application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool isMapped(Display* d, Window window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(d, window, &attributes) && attributes.map_state != IsUnmapped;
}

} // namespace

bool X11WindowState::available()
{
    return display() != nullptr;
}

void X11WindowState::set(QWidget* window, const QStringList& states, bool on)
{
    Display* d = display();
    if (!d || !window) {
        return;
    }
    const Window id = window->winId();
    const Atom netWmState = atom(d, QStringLiteral("_NET_WM_STATE"));
    if (isMapped(d, id)) {
        // In the message 1 adds a state and 0 removes it. Each state gets a message of its own.
        for (const QString& state : states) {
            sendToRoot(d, id, netWmState, on ? 1 : 0, static_cast<long>(atom(d, state)), 0);
        }
    } else {
        QList<Atom> atoms = atomList(d, id, netWmState);
        for (const QString& state : states) {
            const Atom a = atom(d, state);
            // Removing the atom first keeps it from being listed twice, while the window's other
            // states survive the replacement.
            atoms.removeAll(a);
            if (on) {
                atoms.append(a);
            }
        }
        XChangeProperty(d, id, netWmState, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(atoms.constData()), static_cast<int>(atoms.size()));
    }
    // No reply is awaited here, so without the flush the requests could linger in Xlib's output
    // buffer.
    XFlush(d);
}

void X11WindowState::setOnAllDesktops(QWidget* window)
{
    Display* d = display();
    if (!d || !window) {
        return;
    }
    const Window id = window->winId();
    const Atom desktop = atom(d, QStringLiteral("_NET_WM_DESKTOP"));
    constexpr long allDesktops = 0xFFFFFFFF;
    if (isMapped(d, id)) {
        sendToRoot(d, id, desktop, allDesktops, 0, 0);
    } else {
        // Format 32 data is passed as a C long, whatever the size of long.
        const long value = allDesktops;
        XChangeProperty(d, id, desktop, XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&value), 1);
    }
}

QStringList X11WindowState::states(QWidget* window)
{
    QStringList names;
    Display* d = display();
    if (!d || !window) {
        return names;
    }
    for (Atom a : atomList(d, window->winId(), atom(d, QStringLiteral("_NET_WM_STATE")))) {
        char* name = XGetAtomName(d, a);
        if (name) {
            names.append(QString::fromLatin1(name));
            XFree(name);
        }
    }
    return names;
}

} // namespace tavelo
