#pragma once

#include <QImage>
#include <QSize>

namespace tavelo {

// A picture for swscale to convert into. Its vector code writes whole blocks of 16 pixels, so on a
// line whose width is not a multiple of 16 it writes up to 56 bytes past the line's end, and past
// the last line past the picture. Here every line is as long as FFmpeg's own frames make it (a
// multiple of 64 bytes, 16 pixels) and a margin follows the last one. Otherwise it is an ordinary
// RGB32 image of `size`, whose bytesPerLine() may be more than 4 × its width; null when there is not
// enough memory.
QImage scalerImage(QSize size);

// The bytes of each line of a scaler image `width` pixels wide.
qsizetype scalerBytesPerLine(int width);
// The bytes a scaler image of `size` holds, its margin included.
qsizetype scalerImageBytes(QSize size);

} // namespace tavelo
