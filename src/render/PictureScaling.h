#pragma once

#include <QImage>
#include <QRect>
#include <QTransform>

namespace tavelo {

// Drawing an opaque picture smoothly scaled, without the painter. The painter's own smooth
// drawing of the recorded screen took more time than anything else in a frame; this one samples
// the same points with the same bilinear arithmetic (8-bit weights, first down the columns, then
// along the row, each step truncated), so that the pixels it fills match the painter's, at a
// fraction of the cost. It fills whole pixels only: the antialiased edges stay the painter's.

// Whether `scalePicture` can stand in for the painter: an opaque 32-bit picture shown at `scale`
// output pixels per picture pixel, at least half size (below that the painter filters otherwise).
bool canScalePicture(const QImage& picture, double scale);

// Fills `area` of `frame` (premultiplied ARGB32; the area inside it) with `picture` placed by
// `toFrame` (a scale, the same on both axes, and a translation) and filtered as the painter's
// smooth drawing of `picture`'s `bounds` is: samples outside `bounds` take its edge pixels.
void scalePicture(
    QImage& frame, const QRect& area, const QImage& picture, const QRect& bounds, const QTransform& toFrame);

} // namespace tavelo
