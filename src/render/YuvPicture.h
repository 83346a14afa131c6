#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QTransform>

#include <cstdint>
#include <memory>

namespace tavelo {

// A decoded movie picture as the decoder gives it: 8-bit YUV 4:2:0, the chroma planes half the
// size (rounded up) and sited at the centre of each 2 × 2 block of luma. An export draws the
// recorded screen straight from it: converted to RGB first, a 1080p screen cost a whole-picture
// pass of 4 bytes a pixel before the scaling read it all again.
enum class YuvMatrix { bt601, bt709 };

struct YuvPicture {
    int width = 0;
    int height = 0;
    const std::uint8_t* planes[3] = {}; // Y, Cb, Cr
    int strides[3] = {};
    YuvMatrix matrix = YuvMatrix::bt601;
    bool fullRange = false; // 0…255 rather than 16…235 (luma) and 16…240 (chroma)
    std::shared_ptr<const void> owner; // keeps the planes alive

    bool isNull() const { return !planes[0] || !planes[1] || !planes[2] || width < 1 || height < 1; }
    QSize size() const { return QSize(width, height); }
};

// Whether `scaleYuvPicture` can draw the picture at `scale` output pixels per picture pixel (at
// least half size, as the RGB scaler).
bool canScaleYuvPicture(const YuvPicture& picture, double scale);

// Fills `area` of `frame` (premultiplied ARGB32, the area inside it) with the picture, opaque,
// placed by `toFrame` (a scale, the same on both axes, and a translation) and filtered bilinearly
// in YUV before the conversion to RGB; samples outside `bounds` (luma pixels) take its edge pixels.
// It matches scalePicture over the picture converted to RGB to within a few levels.
void scaleYuvPicture(QImage& frame, const QRect& area, const YuvPicture& picture, const QRect& bounds,
    const QTransform& toFrame);

// The whole picture as RGB32, for the drawing that needs the screen's pixels whole (the blurred
// screen background); null for a null picture.
QImage yuvPictureToImage(const YuvPicture& picture);

} // namespace tavelo
