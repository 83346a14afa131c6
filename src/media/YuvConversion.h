#pragma once

#include <QImage>

#include <cstdint>

namespace tavelo {

// One pass over an opaque 32-bit RGB picture (RGB32 or premultiplied ARGB32; alpha is not looked at)
// into the planes of YUV 4:2:0 in BT.709 at limited range, the form the movie encoder takes: Y for
// every pixel, Cb and Cr from the mean of each 2 × 2 block (an odd last row or column stands in for
// the missing one). `planes` and `strides` are Y, Cb, Cr; the chroma planes share one stride.
void convertToYuv420(const QImage& image, std::uint8_t* const planes[3], const int strides[3]);

// The same for `area` of the picture only, into the same places of the planes. Its top-left corner
// is on even pixels, and so is its bottom-right one unless it ends at the picture's edge.
void convertToYuv420(
    const QImage& image, std::uint8_t* const planes[3], const int strides[3], const QRect& area);

} // namespace tavelo
