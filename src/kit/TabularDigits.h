#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace tavelo {

// Numbers and times whose digits all take the same width, so that a running timer or a column
// of figures does not jitter. Qt 6.4 cannot switch on a font's tabular figures, so each digit is
// centred in a cell as wide as the font's widest digit; every other character keeps its own
// advance (runs of them are drawn together, keeping their kerning).

// The width of one digit cell in `font`.
qreal tabularDigitWidth(const QFont& font);

// The width `text` takes when drawn with drawTabularText in `font`.
qreal tabularTextWidth(const QFont& font, const QString& text);

// Draws `text` in the painter's font and pen inside `box`, placed by `alignment` (horizontal:
// left, right or centre; vertical: top, bottom or centre, by the font's ascent and descent).
void drawTabularText(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text);

// Draws `text` from a point on its baseline at its left end.
void drawTabularText(QPainter& painter, QPointF baselineStart, const QString& text);

} // namespace tavelo
