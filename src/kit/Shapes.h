#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <functional>

class QPainter;

namespace tavelo {

// A rounded rectangle with continuous corners: each corner eases in over 1.28 × radius, so the
// curve meets the straight edge without the visible kink of a circular arc. The radius shrinks
// when the rectangle is too small for it.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// A capsule: a rectangle whose shorter side is fully rounded.
QPainterPath capsulePath(const QRectF& rect);

// A soft drop shadow under a shape: `shape(grow)` returns the shape grown by `grow` points on every
// side; it is laid down in layers from −blur to +blur with `color`'s alpha spread over them.
void paintSoftShadow(QPainter& painter, const std::function<QPainterPath(qreal grow)>& shape, QColor color,
    qreal blur, QPointF offset);

// `from` blended towards `to` by `t` (0…1); a clear `from` fades in `to`'s colour.
QColor blendColors(QColor from, QColor to, qreal t);

} // namespace tavelo
