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

// The rectangle with its corners moved out (or in) to even pixels, so that it holds whole 2 × 2
// blocks of luma, each with its one chroma sample.
inline QRect evenOutward(const QRect& r)
{
    return QRect(QPoint(r.left() & ~1, r.top() & ~1), QPoint(r.right() | 1, r.bottom() | 1));
}

inline QRect evenInward(const QRect& r)
{
    return QRect(QPoint((r.left() + 1) & ~1, (r.top() + 1) & ~1),
        QPoint(((r.right() + 1) & ~1) - 1, ((r.bottom() + 1) & ~1) - 1));
}

// Whether `scaleYuvPicture` can draw the picture at `scale` output pixels per picture pixel (at
// least half size, as the RGB scaler).
bool canScaleYuvPicture(const YuvPicture& picture, double scale);

// Fills `area` of `frame` (premultiplied ARGB32, the area inside it) with the picture, opaque,
// placed by `toFrame` (a scale, the same on both axes, and a translation) and filtered bilinearly
// in YUV before the conversion to RGB; samples outside `bounds` (luma pixels) take its edge pixels.
// It matches scalePicture over the picture converted to RGB to within a few levels.
void scaleYuvPicture(QImage& frame, const QRect& area, const YuvPicture& picture, const QRect& bounds,
    const QTransform& toFrame);

// Whether the picture's planes are in the movie encoder's colours (BT.709 at limited range), so
// that `scaleYuvPictureToPlanes` can fill the encoder's planes from them unconverted.
bool isEncoderYuv(const YuvPicture& picture);

// Fills `area` of a YUV 4:2:0 picture given by its planes (Y, Cb, Cr with their strides; the chroma
// planes half size, one sample per 2 × 2 block of luma) with `picture` placed by `toFrame` and
// sampled inside `bounds`, as `scaleYuvPicture` samples it: every luma pixel the luma that
// scaleYuvPicture converts, and chroma once per block, at its centre. The planes are copied across
// as they are, so the caller checks `isEncoderYuv` first. An area corner on an odd coordinate moves
// inward to the even one, so that no block of chroma is written for half its luma; the area must
// lie inside the planes. Nothing is written for a placement that scaleYuvPicture does not draw.
void scaleYuvPictureToPlanes(std::uint8_t* const planes[3], const int strides[3], const QRect& area,
    const YuvPicture& picture, const QRect& bounds, const QTransform& toFrame);

// The whole picture as RGB32, for the drawing that needs the screen's pixels whole (the blurred
// screen background); null for a null picture.
QImage yuvPictureToImage(const YuvPicture& picture);
// The same into `image`, whose pixels are reused when it has the size and nobody else holds them
// (a fresh 4K picture a frame costs more in page faults than the conversion).
void yuvPictureToImage(const YuvPicture& picture, QImage& image);

} // namespace tavelo
