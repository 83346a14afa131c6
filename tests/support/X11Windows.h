#pragma once

// What the X server and the window manager say about a window of this process (Qt's xcb
// display). Header-only: a test that includes it links X11::X11 and X11::Xext.

#include <QGuiApplication>
#include <QList>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace tavelo::test {

inline Display* qtX11Display()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

// The rectangles of a window's input shape: none when it takes no input at all.
inline int inputShapeRectangles(unsigned long window)
{
    int count = -1;
    int ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(qtX11Display(), window, ShapeInput, &count, &ordering);
    if (rectangles) XFree(rectangles);
    return count;
}

// The windows the window manager lists, from the bottom of the stack to the top.
inline QList<unsigned long> stackingOrder()
{
    Display* display = qtX11Display();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QList<unsigned long> windows;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
            XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False), 0, 1024, False, XA_WINDOW, &type,
            &format, &count, &after, &data)
            == Success
        && data) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            windows.append(ids[i]);
        XFree(data);
    }
    return windows;
}

} // namespace tavelo::test
