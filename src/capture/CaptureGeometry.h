#pragma once

#include <QPointF>
#include <QRect>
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

// Where the picture of a recorded window or display, now of `current` pixels, lands in a take of
// `take` pixels (fixed at its start): as it is, from the top left, when the sizes match bar the
// odd pixel dropped for the encoder; else scaled to fit and centred on black. The rectangle the
// whole picture covers.
QRect fittedPictureRect(const QSize& current, const QSize& take);

// A pointer at `point` (root coordinates) over a recorded window or display now at `window`, as a
// position in the take's frame of `take` pixels (0…1 across it), through the same fit as the
// picture.
QPointF pointInFittedTake(const QPointF& point, const QRectF& window, const QSize& take);

} // namespace tavelo
