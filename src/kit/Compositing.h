#pragma once

class QPainterPath;
class QWidget;

namespace tavelo {

// Whether windows can be see-through on this display: true on platforms that always composite,
// and on X11 only while a compositing manager runs (someone owns _NET_WM_CM_S0).
bool hasCompositor();

// A window with see-through parts, drawn as `shape` (in its own coordinates): without a compositor
// those parts would show black, so the window is cut to the shape; with one it is left whole.
void cutToShapeWithoutCompositor(QWidget& window, const QPainterPath& shape);

} // namespace tavelo
