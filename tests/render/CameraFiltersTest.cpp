/*
 * Runs colours through applyCameraFilter and judges most results by how their channels relate, not
 * by exact values. The filter works in place, so a check fills a tiny image, filters it and reads
 * the pixel back. The first test uses opaque pixels, the second premultiplied ones, whose alpha
 * must survive.
 */
#include "render/CameraFilters.h"

#include <gtest/gtest.h>

using namespace tavelo;

namespace {

QColor filtered(CameraFilter filter, QColor colour)
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(colour);
    applyCameraFilter(image, filter);
    return image.pixelColor(0, 0);
}

double saturation(QColor c)
{
    return c.hsvSaturationF();
}

} // namespace

// Each filter looks like its name on a skin tone, a sky blue and black.
TEST(CameraFilters, EachFilterDoesWhatItsNameSays)
{
    const QColor skin(210, 160, 130), sky(90, 150, 220), black(0, 0, 0);
    EXPECT_EQ(filtered(CameraFilter::none, skin), skin);

    for (CameraFilter f : { CameraFilter::mono, CameraFilter::noir }) {
        const QColor c = filtered(f, skin);
        EXPECT_EQ(c.red(), c.green());
        EXPECT_EQ(c.green(), c.blue());
    }
    // Noir has more contrast than mono: its dark greys are darker.
    EXPECT_LT(filtered(CameraFilter::noir, QColor(60, 60, 60)).red(),
        filtered(CameraFilter::mono, QColor(60, 60, 60)).red());
    // The skin tone's saturation is (210 - 130) / 210, about 0.38, so vivid must exceed 0.43 and
    // fade stay under 0.33.
    EXPECT_GT(saturation(filtered(CameraFilter::vivid, skin)), saturation(skin) + 0.05);
    EXPECT_LT(saturation(filtered(CameraFilter::fade, skin)), saturation(skin) - 0.05);
    EXPECT_GT(filtered(CameraFilter::fade, black).red(), 15); // lifted blacks

    // Sky has little red and much blue, skin the reverse, so each shift has room to show before a
    // channel clips.
    const QColor warm = filtered(CameraFilter::warm, sky);
    EXPECT_GT(warm.red(), sky.red());
    EXPECT_LT(warm.blue(), sky.blue());
    const QColor cool = filtered(CameraFilter::cool, skin);
    EXPECT_LT(cool.red(), skin.red());
    EXPECT_GT(cool.blue(), skin.blue());
    const QColor instant = filtered(CameraFilter::instant, black);
    EXPECT_GT(instant.red(), 10);
    EXPECT_GT(instant.red(), instant.blue()); // warm, faded shadows
}

TEST(CameraFilters, KeepsTransparencyOfPremultipliedPictures)
{
    QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qPremultiply(qRgba(200, 100, 50, 128)));
    // Premultiplied channels may not exceed alpha, so a pixel of alpha 0 has to stay all zero.
    image.setPixel(1, 0, 0);
    applyCameraFilter(image, CameraFilter::mono);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 128);
    EXPECT_EQ(image.pixel(1, 0), 0u);
}
