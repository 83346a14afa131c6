#include "capture/CaptureGeometry.h"

#include <cmath>

namespace tavelo {

namespace {

int evenPixels(double points, double scale)
{
    const double product = points * scale;
    if (!(product >= 4)) return 2; // also NaN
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
    const QRectF inside = area.normalized().intersected(display);
    if (inside.width() < kMinimumAreaPoints || inside.height() < kMinimumAreaPoints) return std::nullopt;
    return inside;
}

} // namespace tavelo
