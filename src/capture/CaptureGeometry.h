#pragma once

#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace tavelo {

// Areas narrower or lower than this many points are refused.
constexpr double kMinimumAreaPoints = 40;

// Frame size of a take: each side is the integer part of points × scale with its lowest bit
// dropped (H.264 in 4:2:0 needs even sizes), and 2 when that integer part is below 4.
QSize pixelSizeFor(const QSizeF& points, double scale);

// The part of `area` on the display, or nothing when it is under 40 points wide or high.
std::optional<QRectF> areaOnDisplay(const QRectF& area, const QRectF& display);

} // namespace tavelo
