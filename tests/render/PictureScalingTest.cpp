#include "render/PictureScaling.h"

#include <gtest/gtest.h>

#include <QImage>

#include <utility>

using namespace tavelo;

namespace {

QImage detailed(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb((x * 7 + y * 3) % 256, (x ^ y) & 0xff, (x * y / 5) % 256);
    }
    return picture;
}

} // namespace

// The vector code fills several columns at a time and leaves the rest to narrower code: an area
// filled in one go and the same area filled in strips too narrow for the widest code (or for any)
// must hold the same pixels, whatever the scale. (Scales and offsets whose steps are exact in
// binary, so that a strip's first sample position is the one the whole area steps to.)
TEST(PictureScaling, WideNarrowAndPlainColumnsGiveTheSamePixels)
{
    const QImage picture = detailed(QSize(97, 41));
    for (const double scale : { 0.5, 0.64, 0.8, 1.6 }) {
        SCOPED_TRACE(scale);
        const QTransform toFrame = QTransform::fromScale(scale, scale).translate(3.25, 1.5);
        const QSize size(int(picture.width() * scale) + 6, int(picture.height() * scale) + 4);
        QImage whole(size, QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        const QRect area(4, 2, size.width() - 8, size.height() - 4);
        scalePicture(whole, area, picture, picture.rect(), toFrame);

        QImage strips(size, QImage::Format_ARGB32_Premultiplied);
        strips.fill(Qt::transparent);
        int left = area.left();
        for (int width = 1; left <= area.right(); width = width % 9 + 1) {
            scalePicture(strips,
                QRect(left, area.top(), std::min(width, area.right() + 1 - left), area.height()), picture,
                picture.rect(), toFrame);
            left += width;
        }
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(strips.pixel(x, y), whole.pixel(x, y)) << "at " << x << "," << y;
        EXPECT_NE(whole.pixel(area.center()), 0u) << "the area was filled";
    }
}
