#include "capture/PortalFrame.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavelo;

TEST(PortalFrame, PictureRectIsTheCropClippedToTheBuffer)
{
    struct Case {
        const char* name;
        std::optional<QRect> crop;
        std::optional<QRect> expected;
    };
    const QSize buffer(1280, 720);
    const Case cases[] = {
        { "no crop", std::nullopt, QRect(0, 0, 1280, 720) },
        { "a window", QRect(100, 50, 640, 480), QRect(100, 50, 640, 480) },
        { "a window past the right edge", QRect(1000, 600, 640, 480), QRect(1000, 600, 280, 120) },
        { "an empty crop means the whole buffer", QRect(), QRect(0, 0, 1280, 720) },
        { "a window off the buffer", QRect(1300, 0, 100, 100), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pictureRect(buffer, c.crop), c.expected) << c.name;
}

TEST(PortalFrame, EveryFormatComesOutAsBgrxOfTheCroppedPart)
{
    struct Case {
        PortalPixelFormat format;
        int blue, green, red; // byte offsets within a pixel
    };
    const Case cases[] = {
        { PortalPixelFormat::bgrx, 0, 1, 2 },
        { PortalPixelFormat::bgra, 0, 1, 2 },
        { PortalPixelFormat::rgbx, 2, 1, 0 },
        { PortalPixelFormat::rgba, 2, 1, 0 },
        { PortalPixelFormat::xrgb, 3, 2, 1 },
        { PortalPixelFormat::xbgr, 1, 2, 3 },
    };
    // A 6×4 picture whose rows are padded to 32 bytes, each pixel's colour telling where it is.
    const int width = 6, height = 4, stride = 32;
    auto blueAt = [](int x, int y) { return std::uint8_t(10 * y + x); };
    auto greenAt = [](int x, int y) { return std::uint8_t(100 + 10 * y + x); };
    auto redAt = [](int x, int y) { return std::uint8_t(200 + 10 * y + x); };
    const QRect rect(1, 1, 3, 2);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels(std::size_t(stride) * height, 0x77);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = pixels.data() + y * stride + x * 4;
                p[c.blue] = blueAt(x, y);
                p[c.green] = greenAt(x, y);
                p[c.red] = redAt(x, y);
            }
        }
        std::vector<std::uint8_t> out(std::size_t(rect.width()) * rect.height() * 4, 0);
        copyAsBgrx(pixels.data(), stride, c.format, rect, out.data());
        for (int y = 0; y < rect.height(); ++y) {
            for (int x = 0; x < rect.width(); ++x) {
                const std::uint8_t* p = out.data() + (y * rect.width() + x) * 4;
                const int sx = rect.x() + x, sy = rect.y() + y;
                EXPECT_EQ(p[0], blueAt(sx, sy)) << int(c.format) << " at " << x << "," << y;
                EXPECT_EQ(p[1], greenAt(sx, sy)) << int(c.format) << " at " << x << "," << y;
                EXPECT_EQ(p[2], redAt(sx, sy)) << int(c.format) << " at " << x << "," << y;
            }
        }
    }
}

TEST(PortalFrame, PointerFollowsThePicture)
{
    const QRect window(100, 50, 640, 480);
    // Monitor streams place the pointer in the buffer; window streams already relative to the window.
    EXPECT_EQ(pointerInPicture(QPointF(110.5, 60), window, false), QPointF(10.5, 10));
    EXPECT_EQ(pointerInPicture(QPointF(10.5, 10), window, true), QPointF(10.5, 10));
    EXPECT_EQ(pointerInPicture(QPointF(5, 5), QRect(0, 0, 1280, 720), false), QPointF(5, 5));
}
