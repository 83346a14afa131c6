#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;

namespace tavelo {

// The pointer drawn over the recorded screen (the recording itself has no system pointer): a
// black arrow with a white rim and a soft shadow, shrinking to 82 % at each click and growing back
// over 0.18 s. Sizes are pixels of the recorded picture, so the pointer zooms with it.

// Side of the pointer in whole pixels of the recorded picture at source time t: 22 points ×
// `cursorSize` × `displayScale`, with the click pulse, rounded half away from zero. The last click
// in `clickTimes` (stored order) at or before t decides the pulse. Bounded so that its bitmap is
// no larger than the shorter side of the largest output (4320 pixels).
int pointerSize(double displayScale, double cursorSize, const std::vector<double>& clickTimes, double t);

// Margin around the arrow inside the pointer bitmap: max(3, 0.12 × size).
double pointerMargin(int size);

// The pointer bitmap (premultiplied ARGB32) for a size from the process-wide cache; its tip is at
// (margin, margin) from the top left. Null when size < 3.
QImage cursorImage(int size);

// Where drawPointer paints: the pointer bitmap's rectangle for a tip and size.
QRectF pointerBounds(QPointF tip, int size);

// Draws the pointer with its tip at `tip`, in the coordinates of `painter` (the recorded picture's
// pixels, mapped to the output by the painter's transform). Does nothing for sizes below 3.
void drawPointer(QPainter& painter, QPointF tip, int size);

} // namespace tavelo
