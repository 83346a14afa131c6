#include "render/CursorImages.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelo;

TEST(CursorImages, PointerSizeWithTheClickPulse)
{
    struct Case {
        double scale, cursorSize;
        std::vector<double> clicks;
        double t;
        int size;
    };
    const Case cases[] = {
        { 1, 1.6, {}, 5, 35 }, // 35.2
        { 2, 1.6, {}, 5, 70 }, // 70.4
        { 2, 1.6, { 5.0 }, 5.0, 58 }, // 82 % at the click: 57.728
        { 2, 1.6, { 5.0 }, 5.09, 64 }, // 91 %: 64.064
        { 2, 1.6, { 5.0 }, 5.18, 70 }, // back to full size
        { 2, 1.6, { 5.0 }, 4.99, 70 }, // a click after t does not count
        { 2, 1.6, { 5.0, 1.0 }, 5.05, 70 }, // the last stored click at or before t decides: 1.0
        { 2, 1.6, { 1.0, 5.0 }, 5.09, 64 }, // 5.0 decides
        { 1, std::nan(""), {}, 0, 0 },
        { 1e9, 1e9, {}, 0, 3484 }, // bounded so the bitmap stays within the largest output's 4320
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(pointerSize(c.scale, c.cursorSize, c.clicks, c.t), c.size);
    }
}

TEST(CursorImages, BitmapSizeAndMargin)
{
    EXPECT_DOUBLE_EQ(pointerMargin(35), 4.2);
    EXPECT_DOUBLE_EQ(pointerMargin(10), 3);
    const QImage image = cursorImage(35);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(43, 43));
    EXPECT_TRUE(cursorImage(2).isNull());
    EXPECT_EQ(cursorImage(35).cacheKey(), image.cacheKey()); // from the cache
}

// The arrow: its tip at (q, q), a near-black body inside the polygon, a white rim along the edge,
// a shadow below, nothing far outside.
TEST(CursorImages, ArrowPolygonRimAndShadow)
{
    const int s = 100;
    const QImage image = cursorImage(s);
    const double q = pointerMargin(s); // 12
    auto at = [&](double x, double y) { return image.pixelColor(int(q + x * s), int(q + y * s)); };
    // Inside: between the left edge and the diagonal, above the notch.
    const QColor body = at(0.1, 0.45);
    EXPECT_LT(body.red(), 30);
    EXPECT_EQ(body.alpha(), 255);
    const QColor stem = at(0.36, 0.8); // inside the tail
    EXPECT_LT(stem.red(), 30);
    // The rim: just left of the left edge (the stroke is 0.09 s wide, half outside).
    const QColor rim = at(-0.025, 0.4);
    EXPECT_GT(rim.red(), 200);
    EXPECT_GT(rim.alpha(), 200);
    // The very tip pixel is covered; far right of the arrow is empty.
    EXPECT_GT(image.pixelColor(int(q), int(q) + 1).alpha(), 100);
    EXPECT_EQ(at(0.8, 0.2).alpha(), 0);
    // The shadow falls below the arrow more than above it.
    const int below = at(0.0, 0.76 + 0.09).alpha();
    const int above = image.pixelColor(int(q), int(q - 0.08 * s)).alpha();
    EXPECT_GT(below, above);
    EXPECT_GT(below, 0);
    EXPECT_LT(below, 120); // a soft shadow, not a solid edge
}
