#pragma once

#include "kit/Tokens.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace tavelo {

// A rounded card of the home window: `fill` inside a continuous rounded rectangle, outlined inside
// its bounds by a `lineWidth` stroke of `line`.
void paintSurface(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& line,
    qreal lineWidth = 1);

// The caption over a group of the set-up panel ("Capture", "Permissions"): 13 points medium.
QWidget* makeFieldLabel(const QString& text, QWidget* parent = nullptr);

} // namespace tavelo
