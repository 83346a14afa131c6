#pragma once

#include <QImage>

namespace tavelo {

// What the blur sees beyond the picture's edges.
enum class BlurEdges {
    transparent, // nothing: the picture fades out at its borders (shadows)
    clamp, // the edge pixels repeat outward, so the borders do not darken
};

// Gaussian blur with standard deviation `sigma` (pixels) in place. Three passes of an extended box
// filter per direction, whose widths and fractional end weights give exactly the variance sigma²,
// so the look is the same at every sigma and picture size. Works on 8-bit premultiplied ARGB32,
// RGB32 and Alpha8 pictures; other formats are converted to premultiplied ARGB32 first. A sigma of
// 0 or less (or NaN) leaves the picture unchanged.
void gaussianBlur(QImage& image, double sigma, BlurEdges edges);

} // namespace tavelo
