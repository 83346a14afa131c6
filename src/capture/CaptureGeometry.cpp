/*
 * Works out a take's frame size and where pictures and pointers land in it, as plain arithmetic
 * without state. The pointer goes through the same rectangle as the picture, so the two stay
 * aligned when a window is resized during a take.
 */
#include "capture/CaptureGeometry.h"

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

int evenPixels(double points, double scale)
{
    const double product = points * scale;
    if (!(product >= 4)) return 2; // also NaN
    // The cap keeps the result within int. A product of 1365.5 is cut to 1365 and then made even,
    // 1364.
    const long long whole = static_cast<long long>(std::trunc(std::min(product, 1e9)));
    return static_cast<int>(whole & ~1LL);
}

} // namespace

QSize pixelSizeFor(const QSizeF& points, double scale)
{
    return { evenPixels(points.width(), scale), evenPixels(points.height(), scale) };
}

std::optional<QRectF> areaOnDisplay(const QRectF& area, const QRectF& display)
{
    // A rectangle with negative width or height is turned the right way round first.
    const QRectF inside = area.normalized().intersected(display);
    if (inside.width() < kMinimumAreaPoints || inside.height() < kMinimumAreaPoints) return std::nullopt;
    return inside;
}

QRect fittedPictureRect(const QSize& current, const QSize& take)
{
    if (current.width() >= take.width() && current.height() >= take.height()
        && current.width() - take.width() <= 1 && current.height() - take.height() <= 1)
        return QRect(QPoint(0, 0), current);
    // A 1600×600 picture in an 800×600 take becomes 800×300, placed at (0, 150).
    const QSize fitted = current.scaled(take, Qt::KeepAspectRatio);
    return QRect(QPoint((take.width() - fitted.width()) / 2, (take.height() - fitted.height()) / 2), fitted);
}

QPointF pointInFittedTake(const QPointF& point, const QRectF& window, const QSize& take)
{
    const QSize current(
        std::max(1, int(std::lround(window.width()))), std::max(1, int(std::lround(window.height()))));
    const QRect placed = fittedPictureRect(current, take);
    const double x = placed.x() + (point.x() - window.x()) * placed.width() / current.width();
    const double y = placed.y() + (point.y() - window.y()) * placed.height() / current.height();
    return { x / std::max(1, take.width()), y / std::max(1, take.height()) };
}

} // namespace tavelo
