#include "kit/KLabelStyle.h"

#include "kit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tavelo {

qreal KLabelStyle::pointSizeOf(const QFont& font)
{
    // uiFont() sets whole sizes in pixels and fractional ones in points at 96 dpi.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
}

namespace {

qreal symbolSideFor(const KLabelStyle& label)
{
    if (label.symbol.isEmpty()) return 0;
    return symbolSide(
        label.symbolPointSize > 0 ? label.symbolPointSize : KLabelStyle::pointSizeOf(label.font));
}

} // namespace

QSizeF KLabelStyle::naturalSize() const
{
    const QFontMetricsF metrics(font);
    const qreal side = symbolSideFor(*this);
    const qreal titleWidth = title.isEmpty() ? 0 : metrics.horizontalAdvance(title);
    const qreal gap = side > 0 && titleWidth > 0 ? kSpacing : 0;
    const qreal height = std::max(side, title.isEmpty() ? 0 : metrics.height());
    return { std::ceil(side + gap + titleWidth), std::ceil(height) };
}

void KLabelStyle::paint(
    QPainter& painter, const QRectF& rect, const QColor& color, Qt::Alignment alignment) const
{
    const QFontMetricsF metrics(font);
    const qreal side = symbolSideFor(*this);
    const qreal gap = side > 0 && !title.isEmpty() ? kSpacing : 0;
    const qreal room = std::max<qreal>(0, rect.width() - side - gap);
    const QString shown = title.isEmpty() ? QString() : metrics.elidedText(title, Qt::ElideRight, room);
    const qreal width = side + gap + (shown.isEmpty() ? 0 : metrics.horizontalAdvance(shown));

    qreal x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - width) / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - width;
    // Whole points keep strokes and text sharp at 1×.
    x = std::round(x);

    if (side > 0) {
        const qreal y = std::round(rect.center().y() - side / 2);
        paintSymbol(painter, symbol, QRectF(x, y, side, side), color,
            symbolWeightSet ? symbolWeight : static_cast<QFont::Weight>(font.weight()));
        x += side + gap;
    }
    if (!shown.isEmpty()) {
        painter.save();
        painter.setFont(font);
        painter.setPen(color);
        const qreal baseline = std::round(rect.center().y() + (metrics.ascent() - metrics.descent()) / 2);
        painter.drawText(QPointF(x, baseline), shown);
        painter.restore();
    }
}

} // namespace tavelo
