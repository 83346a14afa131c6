/*
 * Copies a captured picture into a take's buffer, straight across when it needs no scaling and
 * painted to scale on black otherwise.
 */
#include "capture/FrameSource.h"

#include "capture/CaptureGeometry.h"

#include <QImage>
#include <QPainter>

#include <cstring>

namespace tavelo {

void copyFitted(const std::uint8_t* pixels, QSize size, int stride, std::uint8_t* out, QSize take)
{
    const QRect placed = fittedPictureRect(size, take);
    const std::size_t rowBytes = std::size_t(take.width()) * 4;
    // Rows go one by one because `stride` may be longer than a row of the take.
    if (placed.topLeft() == QPoint(0, 0) && placed.size() == size) {
        for (int y = 0; y < take.height(); ++y)
            std::memcpy(
                out + std::size_t(y) * rowBytes, pixels + std::size_t(y) * std::size_t(stride), rowBytes);
        return;
    }
    // Both images wrap the caller's memory, so the painter writes straight into `out`.
    const QImage picture(pixels, size.width(), size.height(), stride, QImage::Format_RGB32);
    QImage canvas(out, take.width(), take.height(), int(rowBytes), QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(placed, picture);
}

} // namespace tavelo
