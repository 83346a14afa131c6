#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace tavelo {

// The usual button label: a symbol, then the title, in one row with 6 points between them,
// centred vertically. Either part may be empty.
struct KLabelStyle {
    static constexpr qreal kSpacing = 6;

    QString symbol;
    QString title;
    QFont font;
    // The symbol's own size and weight; 0 / the font's weight when not set.
    qreal symbolPointSize = 0;
    QFont::Weight symbolWeight = QFont::Normal;
    bool symbolWeightSet = false;

    // The size the label needs on one line.
    QSizeF naturalSize() const;
    // Paints the label inside `rect`, aligned as asked (horizontally; always centred vertically).
    // A title wider than the room left is cut with an ellipsis, never wrapped.
    void paint(QPainter& painter, const QRectF& rect, const QColor& color,
        Qt::Alignment alignment = Qt::AlignHCenter) const;

    // The font's size in points (device-independent pixels) whichever way it was set.
    static qreal pointSizeOf(const QFont& font);
};

} // namespace tavelo
