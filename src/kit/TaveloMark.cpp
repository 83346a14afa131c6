/*
 * Paints a line drawing, either as a fixed-size widget or through the static paint into a painter
 * the caller supplies. Both routes run the same code, and paintEvent only adds the box and the
 * theme's text colour. Coordinates and stroke widths scale by one unit, so the proportions hold at
 * any size.
 */
#include "kit/TaveloMark.h"

#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tavelo {

TaveloMark::TaveloMark(qreal size, QWidget* parent)
    : QWidget(parent)
    , size_(size)
{
    // Rounded up so a fractional size still fits: 22.5 gives a side of 23.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize TaveloMark::sizeHint() const
{
    const int side = int(std::ceil(size_));
    return { side, side };
}

void TaveloMark::paint(QPainter& painter, const QRectF& box, const QColor& foreground)
{
    // Drawn on a 24-unit grid.
    const qreal unit = box.width() / 24.0;
    const auto at = [&](qreal x, qreal y) { return box.topLeft() + QPointF(x * unit, y * unit); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QPen pen(foreground, 1.9 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);

    // The screen, open at its top-right corner where the light sits.
    QPainterPath screen;
    screen.moveTo(at(15.5, 4.5));
    screen.lineTo(at(7, 4.5));
    // Angles run counter-clockwise from three o'clock, so this quarter turn goes from (7, 4.5) to
    // (2.5, 9).
    screen.arcTo(QRectF(at(2.5, 4.5), at(11.5, 13.5)), 90, 90);
    screen.lineTo(at(2.5, 15.5));
    screen.arcTo(QRectF(at(2.5, 11), at(11.5, 20)), 180, 90);
    screen.lineTo(at(17, 20));
    screen.arcTo(QRectF(at(12.5, 11), at(21.5, 20)), 270, 90);
    screen.lineTo(at(21.5, 11));
    painter.drawPath(screen);

    // The play mark.
    QPainterPath play;
    play.moveTo(at(10, 9.3));
    play.lineTo(at(15.2, 12.25));
    play.lineTo(at(10, 15.2));
    play.closeSubpath();
    painter.drawPath(play);

    // The recording light.
    pen.setColor(accent());
    pen.setWidthF(2.1 * unit);
    // The painter holds its own copy of the pen, so the changes count only once it is set again.
    painter.setPen(pen);
    painter.drawEllipse(QRectF(at(17.2, 2.2), at(22.8, 7.8)));
    painter.restore();
}

void TaveloMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, size_, size_), kColor(Token::textPrimary));
}

} // namespace tavelo
