#pragma once

#include "project/Enumerations.h"

#include <QImage>

namespace tavelo {

// Applies the photo effect of `filter` to the webcam picture in place (`none` leaves it as it is).
// Works on 8-bit (A)RGB32 pictures; others are converted to premultiplied ARGB32 first. Colours are
// treated as gamma-encoded sRGB, as they are stored.
void applyCameraFilter(QImage& image, CameraFilter filter);

} // namespace tavelo
