#pragma once

#include "kit/Tokens.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QStringList>

class QPainter;

namespace tavelo {

// The kit's symbols, named by dotted words for what they show ("record.circle", "xmark",
// "chevron.up.chevron.down", …) so views just name them. Every glyph is drawn from paths on a
// 24-unit grid, so it stays crisp at any size and device pixel ratio, and its stroke follows the
// weight of the text it stands beside.

// Every name the table knows, sorted.
QStringList symbolNames();
bool hasSymbol(const QString& name);

// The side of the square a symbol takes beside text of `pointSize` points (rounded to whole points
// so the strokes land on the pixel grid at 1×).
qreal symbolSide(qreal pointSize);

// Draws `name` into the square `box` in `color`. An unknown name draws nothing.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color,
    QFont::Weight weight = QFont::Normal);

// The symbol as an icon for plain Qt widgets (menus, tool buttons). Its colour is the token resolved
// when the icon is painted, so it follows theme changes; disabled icons are dimmed to 0.45.
QIcon kitIcon(
    const QString& symbolName, Token token = Token::textPrimary, QFont::Weight weight = QFont::Medium);

} // namespace tavelo
