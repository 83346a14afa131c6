#include "media/YuvConversion.h"

#include <algorithm>
#include <cstddef>

namespace tavelo {

namespace {

// BT.709 limited range in 16-bit fixed point: Y from one pixel, Cb and Cr from the sum of a 2 × 2
// block (hence two more bits of shift).
constexpr int kFixed = 16;
constexpr int fixed(double value)
{
    return int(value * (1 << kFixed) + (value < 0 ? -0.5 : 0.5));
}
constexpr int kYR = fixed(0.2126 * 219 / 255), kYG = fixed(0.7152 * 219 / 255),
              kYB = fixed(0.0722 * 219 / 255);
constexpr int kUR = fixed(-0.2126 / 1.8556 * 224 / 255), kUG = fixed(-0.7152 / 1.8556 * 224 / 255),
              kUB = fixed(0.5 * 224 / 255);
constexpr int kVR = fixed(0.5 * 224 / 255), kVG = fixed(-0.7152 / 1.5748 * 224 / 255),
              kVB = fixed(-0.0722 / 1.5748 * 224 / 255);
constexpr int kLumaOffset = (16 << kFixed) + (1 << (kFixed - 1));
constexpr int kChromaOffset = (128 << (kFixed + 2)) + (1 << (kFixed + 1));

inline int channel(std::uint32_t pixel, int shift)
{
    return int((pixel >> shift) & 0xff);
}

inline std::uint8_t luma(std::uint32_t p)
{
    return std::uint8_t(
        (kYR * channel(p, 16) + kYG * channel(p, 8) + kYB * channel(p, 0) + kLumaOffset) >> kFixed);
}

void lumaRow(const std::uint32_t* pixels, std::uint8_t* out, int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = luma(pixels[x]);
}

// Cb and Cr of the 2 × 2 block whose corners are a, b (top) and c, d (bottom).
inline void chroma(
    std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint8_t* u, std::uint8_t* v)
{
    const int r = channel(a, 16) + channel(b, 16) + channel(c, 16) + channel(d, 16);
    const int g = channel(a, 8) + channel(b, 8) + channel(c, 8) + channel(d, 8);
    const int bl = channel(a, 0) + channel(b, 0) + channel(c, 0) + channel(d, 0);
    *u = std::uint8_t((kUR * r + kUG * g + kUB * bl + kChromaOffset) >> (kFixed + 2));
    *v = std::uint8_t((kVR * r + kVG * g + kVB * bl + kChromaOffset) >> (kFixed + 2));
}

} // namespace

void convertToYuv420(const QImage& image, std::uint8_t* const planes[3], const int strides[3])
{
    std::uint8_t* y = planes[0];
    std::uint8_t* u = planes[1];
    std::uint8_t* v = planes[2];
    const int yStride = strides[0];
    const int cStride = strides[1];
    const int width = image.width();
    const int height = image.height();
    const int pairs = width / 2;
    for (int row = 0; row < height; row += 2) {
        const bool single = row + 1 == height;
        const auto* top = reinterpret_cast<const std::uint32_t*>(image.constScanLine(row));
        const auto* bottom
            = single ? top : reinterpret_cast<const std::uint32_t*>(image.constScanLine(row + 1));
        std::uint8_t* yTop = y + std::ptrdiff_t(row) * yStride;
        lumaRow(top, yTop, width);
        if (!single) lumaRow(bottom, yTop + yStride, width);
        std::uint8_t* uRow = u + std::ptrdiff_t(row / 2) * cStride;
        std::uint8_t* vRow = v + std::ptrdiff_t(row / 2) * cStride;
        for (int cx = 0; cx < pairs; ++cx)
            chroma(top[2 * cx], top[2 * cx + 1], bottom[2 * cx], bottom[2 * cx + 1], uRow + cx, vRow + cx);
        if (width % 2) {
            const int last = width - 1;
            chroma(top[last], top[last], bottom[last], bottom[last], uRow + pairs, vRow + pairs);
        }
    }
}

} // namespace tavelo
