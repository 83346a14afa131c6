#include "kit/Shapes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

// Where the corner curve starts, and where its control points sit, as multiples of the radius.
// Chosen so that the curve's middle lies about as far from the corner as a circular arc's.
constexpr qreal kCornerReach = 1.28;
constexpr qreal kControlReach = 0.373;

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / (2 * kCornerReach));
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    const qreal reach = r * kCornerReach, control = r * kControlReach;
    const qreal l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    path.moveTo(l + reach, t);
    path.lineTo(rr - reach, t);
    path.cubicTo(rr - control, t, rr, t + control, rr, t + reach);
    path.lineTo(rr, b - reach);
    path.cubicTo(rr, b - control, rr - control, b, rr - reach, b);
    path.lineTo(l + reach, b);
    path.cubicTo(l + control, b, l, b - control, l, b - reach);
    path.lineTo(l, t + reach);
    path.cubicTo(l, t + control, l + control, t, l + reach, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsulePath(const QRectF& rect)
{
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

void paintSoftShadow(QPainter& painter, const std::function<QPainterPath(qreal grow)>& shape, QColor color,
    qreal blur, QPointF offset)
{
    constexpr int layers = 5;
    const qreal total = color.alphaF();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.translate(offset);
    // Each layer adds an equal share, so the middle layer reaches about half the alpha like a
    // Gaussian's edge; the inner layers stack to the full alpha under the shape itself.
    color.setAlphaF(1.0 - std::pow(1.0 - total, 1.0 / layers));
    painter.setBrush(color);
    for (int i = 0; i < layers; ++i) {
        const qreal grow = blur == 0 ? 0 : -blur + 2 * blur * i / (layers - 1);
        painter.drawPath(shape(grow));
    }
    painter.restore();
}

QColor blendColors(QColor from, QColor to, qreal t)
{
    t = std::clamp(t, 0.0, 1.0);
    if (from.alpha() == 0) {
        from = to;
        from.setAlpha(0);
    }
    if (to.alpha() == 0) {
        to = from;
        to.setAlpha(0);
    }
    const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
        float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

} // namespace tavelo
