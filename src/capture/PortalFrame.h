#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>

namespace tavelo {

// Byte orders in memory of the shared-memory pictures a ScreenCast stream may carry (PipeWire's
// BGRx, BGRA, RGBx, RGBA, xRGB and xBGR video formats).
enum class PortalPixelFormat { bgrx, bgra, rgbx, rgba, xrgb, xbgr };

// The part of a stream's picture that is the take: the stream's crop (a window inside a
// monitor-sized buffer) or, without one, the whole buffer; clipped to the buffer. Nothing when
// no pixel of it lies in the buffer.
std::optional<QRect> pictureRect(QSize buffer, std::optional<QRect> crop);

// Copies `rect` of a picture (`stride` bytes a row) into `out` as BGRx, the recorder's layout,
// `rect.width() * 4` bytes a row. `rect` lies inside the picture (pictureRect).
void copyAsBgrx(
    const std::uint8_t* pixels, int stride, PortalPixelFormat format, const QRect& rect, std::uint8_t* out);

// Where the pointer of the cursor metadata (in the stream's buffer, or relative to the window
// for window streams, where the buffer already is the crop) lies in the take's picture.
QPointF pointerInPicture(QPointF position, const QRect& rect, bool windowRelative);

} // namespace tavelo
