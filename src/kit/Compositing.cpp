/*
 * Finds out whether an X11 compositor is running and, if none is, masks a window to its painted
 * shape. The answer is asked afresh on each call, with blocking round trips to the X server.
 */
#include "kit/Compositing.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace tavelo {

bool hasCompositor()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    static constexpr char name[] = "_NET_WM_CM_S0";
    // The 1 means "only if it exists": a name nobody has registered comes back as XCB_ATOM_NONE,
    // so it has no owner.
    xcb_intern_atom_reply_t* atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom) return false;
    xcb_get_selection_owner_reply_t* owner = atom->atom == XCB_ATOM_NONE
        ? nullptr
        : xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}

void cutToShapeWithoutCompositor(QWidget& window, const QPainterPath& shape)
{
    if (hasCompositor()) {
        // Lifts a mask left from an earlier call without a compositor.
        window.clearMask();
        return;
    }
    window.setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace tavelo
