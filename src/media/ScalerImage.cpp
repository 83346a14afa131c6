#include "media/ScalerImage.h"

#include <cstdlib>

namespace tavelo {

namespace {

// FFmpeg's widest line alignment (for AVX-512), which is also the 16 RGB32 pixels that swscale's
// vector code writes at a time: lines this long never run into each other.
constexpr qsizetype kLineAlignment = 64;
// Room after the last line, as FFmpeg leaves after the planes of the pictures it allocates.
constexpr qsizetype kMargin = 64;

void release(void* memory)
{
    std::free(memory);
}

} // namespace

qsizetype scalerBytesPerLine(int width)
{
    return (qsizetype(width) * 4 + kLineAlignment - 1) / kLineAlignment * kLineAlignment;
}

qsizetype scalerImageBytes(QSize size)
{
    return scalerBytesPerLine(size.width()) * size.height() + kMargin;
}

QImage scalerImage(QSize size)
{
    if (size.isEmpty()) return {};
    void* memory = std::aligned_alloc(size_t(kLineAlignment), size_t(scalerImageBytes(size)));
    if (!memory) return {};
    QImage image(static_cast<uchar*>(memory), size.width(), size.height(), scalerBytesPerLine(size.width()),
        QImage::Format_RGB32, &release, memory);
    if (image.isNull()) release(memory);
    return image;
}

} // namespace tavelo
