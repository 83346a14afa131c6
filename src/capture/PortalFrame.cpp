/*
 * Cuts the wanted part out of a screen picture, brings its bytes into one order and moves the
 * pointer into its coordinates. pictureRect() comes first: the rectangle it returns bounds what
 * copyAsBgrx() reads, which has no range checks of its own, and is the origin that
 * pointerInPicture() subtracts.
 */
#include "capture/PortalFrame.h"

#include <array>
#include <cstring>

namespace tavelo {

namespace {

// Offsets of blue, green and red within a pixel of each format.
struct Channels {
    int blue, green, red;
};

Channels channelsOf(PortalPixelFormat format)
{
    switch (format) {
    case PortalPixelFormat::bgrx:
    case PortalPixelFormat::bgra:
        return { 0, 1, 2 };
    case PortalPixelFormat::rgbx:
    case PortalPixelFormat::rgba:
        return { 2, 1, 0 };
    case PortalPixelFormat::xrgb:
        return { 3, 2, 1 };
    case PortalPixelFormat::xbgr:
        return { 1, 2, 3 };
    }
    return { 0, 1, 2 };
}

} // namespace

std::optional<QRect> pictureRect(QSize buffer, std::optional<QRect> crop)
{
    const QRect whole(QPoint(0, 0), buffer);
    // A crop of zero or negative size is not valid and counts as no crop. A valid crop that misses
    // the buffer leaves an empty intersection, hence nullopt below.
    const QRect rect = crop && crop->isValid() ? crop->intersected(whole) : whole;
    if (rect.isEmpty()) {
        return std::nullopt;
    }
    return rect;
}

void copyAsBgrx(
    const std::uint8_t* pixels, int stride, PortalPixelFormat format, const QRect& rect, std::uint8_t* out)
{
    const int rowBytes = rect.width() * 4;
    // These bytes are already in order, so rows are copied whole and the fourth byte comes along
    // unchanged; the loop further down writes 0xff instead.
    if (format == PortalPixelFormat::bgrx || format == PortalPixelFormat::bgra) {
        for (int y = 0; y < rect.height(); ++y)
            std::memcpy(out + std::size_t(y) * rowBytes,
                pixels + std::size_t(rect.y() + y) * stride + std::size_t(rect.x()) * 4, rowBytes);
        return;
    }
    const Channels c = channelsOf(format);
    for (int y = 0; y < rect.height(); ++y) {
        // With a stride of 400 and a rect at (10, 5), the first row starts at byte 5 * 400 + 10 *
        // 4 = 2040. Widening to size_t first keeps large offsets from overflowing int.
        const std::uint8_t* in = pixels + std::size_t(rect.y() + y) * stride + std::size_t(rect.x()) * 4;
        std::uint8_t* row = out + std::size_t(y) * rowBytes;
        for (int x = 0; x < rect.width(); ++x, in += 4, row += 4) {
            row[0] = in[c.blue];
            row[1] = in[c.green];
            row[2] = in[c.red];
            row[3] = 0xff;
        }
    }
}

QPointF pointerInPicture(QPointF position, const QRect& rect, bool windowRelative)
{
    return windowRelative ? position : position - QPointF(rect.topLeft());
}

} // namespace tavelo
