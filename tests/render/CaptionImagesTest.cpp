/*
 * Checks the key built for a caption and the picture drawn for it. Most tests start from default
 * settings, draw at 1920 x 1080 and measure the returned image: its size against multiples of the
 * font size, its alpha at chosen points, and the extent of its text. QImage::cacheKey tells a
 * reused picture from a new one. The last test also bounds the size and memory of a huge caption.
 */
#include "render/CaptionImages.h"

#include "DrawingFixtures.h"
#include "project/EditSettings.h"

#include <gtest/gtest.h>

using namespace tavelo;

namespace {

// Columns holding any paint of a colour close to `colour` (ignoring alpha below 200).
std::pair<int, int> inkColumns(const QImage& image, QColor colour)
{
    // The range starts inverted, so an image without matching paint returns right = -1, less than
    // left.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Green is not compared. For white, a pixel counts when red and blue are both above
            // 225; a 65 % box behind the text is skipped by its alpha.
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < 30
                && std::abs(c.blue() - colour.blue()) < 30) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return { left, right };
}

} // namespace

TEST(CaptionImages, CacheKeyFormat)
{
    const EditSettings settings;
    const QString key = captionKey(QStringLiteral("  Hello \n"), settings, 1920, 1080);
    EXPECT_TRUE(key.startsWith(QStringLiteral("Hello|44.0|true|"))) << key.toStdString();
    // The box colour enters the key as a hash, so the expected ending is computed with qHash
    // rather than written out.
    EXPECT_TRUE(key.endsWith(QStringLiteral("|true|") + QString::number(qHash(settings.captionBoxColor))
        + QStringLiteral("|1920x1080")))
        << key.toStdString();
    EditSettings other = settings;
    other.captionFontSize = 44.5;
    other.captionBox = false;
    other.captionTextColor = RGBA { 1, 0, 0, 1 };
    const QString otherKey = captionKey(QStringLiteral("Hello"), other, 1080, 1920);
    EXPECT_TRUE(otherKey.startsWith(QStringLiteral("Hello|44.5|true|"))) << otherKey.toStdString();
    EXPECT_TRUE(otherKey.contains(QStringLiteral("|false|")));
    // Sections count from 0, so this is the field after text, size and the first flag. It must
    // differ between these settings, whose text colours differ.
    EXPECT_NE(otherKey.section(QLatin1Char('|'), 3, 3), key.section(QLatin1Char('|'), 3, 3));
    EXPECT_TRUE(otherKey.endsWith(QStringLiteral("1080x1920")));
}

TEST(CaptionImages, BoxModeFillsARoundedBoxAroundCentredText)
{
    const EditSettings settings; // white bold text on black at 65 %
    const QImage image = captionImage(QStringLiteral("Hello"), settings, 1920, 1080);
    ASSERT_FALSE(image.isNull());
    // Padding of 0.55 f and 0.32 f around the text at f = 44.
    EXPECT_GT(image.width(), 2 * 0.55 * 44);
    // With f = 44 the padding adds 28.16, so one line of text gives a height between 71.16 and
    // 91.76.
    EXPECT_GT(image.height(), 44 + 2 * 0.32 * 44 - 1);
    EXPECT_LT(image.height(), 44 * 1.4 + 2 * 0.32 * 44 + 2);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // the rounded corner
    // Column 3 lies inside the 24.2 pixel side padding, so it shows the box alone: 0.65 * 255 is
    // 165.75, hence an alpha near 166.
    const QColor box = image.pixelColor(3, image.height() / 2);
    EXPECT_NEAR(box.alpha(), 166, 2);
    EXPECT_EQ(box.red(), 0);
    const auto [left, right] = inkColumns(image, Qt::white);
    ASSERT_GE(right, left);
    EXPECT_NEAR(left, image.width() - 1 - right, 3); // centred
}

TEST(CaptionImages, OutlineModeDrawsADarkRimOnATransparentPicture)
{
    EditSettings settings;
    settings.captionBox = false;
    const QImage image = captionImage(QStringLiteral("Outline"), settings, 1920, 1080);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(2, image.height() / 2).alpha(), 0);
    int white = 0, black = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Antialiased edge pixels are left out, so only solid fill and solid rim are counted.
            if (c.alpha() < 250) continue;
            if (c.red() > 240) ++white;
            if (c.red() < 15) ++black;
        }
    }
    EXPECT_GT(white, 200);
    EXPECT_GT(black, 200);
}

TEST(CaptionImages, LongCaptionWrapsWithinTheWrapWidthAndStaysCentred)
{
    const EditSettings settings;
    const QString text = QStringLiteral("This is a long caption that goes on and on so that it cannot "
                                        "possibly fit on a single line of a video frame");
    const QImage image = captionImage(text, settings, 1920, 1080);
    ASSERT_FALSE(image.isNull());
    // The wrap width is 1612.8 and the padding 48.4, which allows 1663 pixels at most. The lower
    // bound of 1152 catches text that wraps far too early.
    EXPECT_LE(image.width(), std::ceil(0.84 * 1920 + 2 * 0.55 * 44) + 1);
    EXPECT_GT(image.width(), 0.6 * 1920);
    EXPECT_GT(image.height(), 2 * 44); // two lines or more
    const auto [left, right] = inkColumns(image, Qt::white);
    EXPECT_NEAR(left, image.width() - 1 - right, 4);
}

TEST(CaptionImages, SameCaptionAtTwoShapesMakesTwoPicturesOfOneFontSize)
{
    const EditSettings settings;
    const QImage wide = captionImage(QStringLiteral("Same"), settings, 1920, 1080);
    const QImage tall = captionImage(QStringLiteral("Same"), settings, 1080, 1920);
    ASSERT_FALSE(wide.isNull());
    ASSERT_FALSE(tall.isNull());
    // The sizes are equal, so only cacheKey shows that each frame shape got its own picture. The
    // repeated call below must return the first key, which means the stored picture was reused.
    EXPECT_NE(wide.cacheKey(), tall.cacheKey());
    EXPECT_EQ(wide.size(), tall.size()); // font size 44 at both (shorter side 1080)
    EXPECT_EQ(captionImage(QStringLiteral("Same"), settings, 1920, 1080).cacheKey(), wide.cacheKey());
}

TEST(CaptionImages, NothingToDraw)
{
    EditSettings settings;
    EXPECT_TRUE(captionImage(QStringLiteral("   \n\t "), settings, 1920, 1080).isNull());
    EXPECT_TRUE(captionImage(QStringLiteral("Hi"), settings, 0, 1080).isNull());
    // Changed last, so that the calls above return null for their own reason: blank text, then a
    // frame of zero width.
    settings.captionFontSize = 0;
    EXPECT_TRUE(captionImage(QStringLiteral("Hi"), settings, 1920, 1080).isNull());
}

// A caption of a million characters (a hostile "edit.json") keeps the lines the frame can show,
// from its first, and costs no more than those: nothing beyond them is laid out or drawn.
TEST(CaptionImages, AnEndlessCaptionDrawsOnlyWhatTheFrameShows)
{
    QString text;
    while (text.size() < 1000000)
        text += QStringLiteral("Open the report and pick this week's numbers. ");
    const EditSettings settings;
    // Declared outside the lambda so the picture outlives the measured call. The text is built
    // earlier and so belongs to the baseline, not to the growth.
    QImage endless;
    const qint64 growth
        = tavelo::testing::peakMemoryGrowth([&] { endless = captionImage(text, settings, 1920, 1080); });
    ASSERT_FALSE(endless.isNull());
    EXPECT_LE(endless.width(), 1920);
    EXPECT_LE(endless.height(), 1080);
    EXPECT_GT(endless.height(), 900) << "the frame's height filled with lines";
    // A few thousand characters already run past the frame: the same lines, the same picture.
    EXPECT_EQ(endless, captionImage(text.left(4000), settings, 1920, 1080));
    // A growth of -1 means the kernel gave no measurement, so the 200 MiB limit is then skipped.
    if (growth >= 0) {
        EXPECT_LT(growth, qint64(200) << 20) << "bytes at the peak";
    }
}
