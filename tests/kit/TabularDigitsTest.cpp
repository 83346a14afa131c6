/*
 * Checks text in which each digit takes a cell as wide as the widest digit while other characters
 * keep their own advance. Widths are compared with the font's metrics, and positions are read back
 * from rendered images by looking for dark columns. One font serves all the tests, and the default
 * drawing starts at x = 10, which the expected positions build on. The last test checks that a
 * KText label sizes itself by the same cells.
 */
#include "kit/TabularDigits.h"
#include "core/Fonts.h"
#include "kit/KText.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <optional>

namespace tavelo {
namespace {

const QFont timerFont = uiFont(24, QFont::DemiBold);

// Black text on white, drawn with drawTabularText from a fixed baseline.
QImage draw(const QString& text, const std::function<void(QPainter&)>& paint = {})
{
    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(timerFont);
    painter.setPen(Qt::black);
    // A given paint function replaces the default drawing, and text is then ignored.
    if (paint)
        paint(painter);
    else
        drawTabularText(painter, QPointF(10, 30), text);
    return image;
}

// The first and last columns with ink in [from, to).
std::optional<std::pair<int, int>> inkColumns(const QImage& image, int from, int to)
{
    // The range is clipped to the image. A column counts from its first pixel darker than
    // mid-grey, so faint edges are left out, and the result stays empty if no column has one.
    std::optional<std::pair<int, int>> span;
    for (int x = std::max(0, from); x < std::min(to, image.width()); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128) {
                if (!span)
                    span = std::pair { x, x };
                else
                    span->second = x;
                break;
            }
    return span;
}

TEST(TabularDigits, EveryDigitTakesTheWidestDigitsCell)
{
    const QFontMetricsF metrics(timerFont);
    // Inter's figures are proportional by default: without the cells these would differ.
    ASSERT_LT(metrics.horizontalAdvance(QStringLiteral("1")), metrics.horizontalAdvance(QStringLiteral("0")));
    const qreal cell = tabularDigitWidth(timerFont);
    for (char d = '0'; d <= '9'; ++d)
        EXPECT_LE(metrics.horizontalAdvance(QLatin1Char(d)), cell);
    const qreal colon = metrics.horizontalAdvance(QStringLiteral(":"));
    // Three digits and one colon each, so the width must not depend on which digits they are.
    for (const char* text : { "0:00", "1:11", "8:88", "4:17" })
        EXPECT_DOUBLE_EQ(tabularTextWidth(timerFont, QString::fromLatin1(text)), 3 * cell + colon) << text;
    EXPECT_DOUBLE_EQ(tabularTextWidth(timerFont, QString()), 0);
    EXPECT_DOUBLE_EQ(tabularTextWidth(timerFont, QStringLiteral("× 2")),
        metrics.horizontalAdvance(QStringLiteral("× ")) + cell);
}

TEST(TabularDigits, ColonStaysPutAndEachDigitIsCentredInItsCell)
{
    const qreal cell = tabularDigitWidth(timerFont);
    // The colon follows one cell after x = 10. With a cell of 15.3 it starts at 25.3, and the
    // search begins at column 26, past the column shared with the digit.
    const int colonFrom = int(10 + cell) + 1;
    const int colonTo = int(10 + cell + QFontMetricsF(timerFont).horizontalAdvance(QStringLiteral(":")));
    const auto narrow = inkColumns(draw(QStringLiteral("1:11")), colonFrom, colonTo);
    const auto wide = inkColumns(draw(QStringLiteral("0:00")), colonFrom, colonTo);
    ASSERT_TRUE(narrow && wide);
    EXPECT_EQ(*narrow, *wide);

    // A "1" sits in the middle of its cell, not at its left edge.
    const auto one = inkColumns(draw(QStringLiteral("1")), 0, 240);
    ASSERT_TRUE(one);
    // Adding 1 turns the last column into a right edge: ink in columns 14 to 19 has its middle at
    // (14 + 19 + 1) / 2 = 17.
    EXPECT_NEAR((one->first + one->second + 1) / 2.0, 10 + cell / 2, 1.5);
}

TEST(TabularDigits, AlignsInABoxByItsTabularWidth)
{
    const QRectF box(20, 0, 200, 40);
    const qreal width = tabularTextWidth(timerFont, QStringLiteral("10:01"));
    // The box spans 20…220, so right-aligned text ends at 220 and centred text lies around 120.
    const struct {
        Qt::Alignment alignment;
        qreal left;
    } cases[] = {
        { Qt::AlignLeft | Qt::AlignVCenter, 20 },
        { Qt::AlignRight | Qt::AlignVCenter, 220 - width },
        { Qt::AlignCenter, 120 - width / 2 },
    };
    for (const auto& c : cases) {
        const QImage aligned
            = draw({}, [&](QPainter& p) { drawTabularText(p, box, c.alignment, QStringLiteral("10:01")); });
        const QImage reference = draw({}, [&](QPainter& p) {
            const QFontMetricsF m(timerFont);
            // The baseline sits half of ascent minus descent below the box's middle at y = 20: an
            // ascent of 24 and a descent of 6 put it at 29.
            drawTabularText(p, QPointF(c.left, 20 + (m.ascent() - m.descent()) / 2), QStringLiteral("10:01"));
        });
        EXPECT_EQ(aligned, reference) << int(c.alignment);
    }
}

TEST(TabularDigits, KTextSizesByTheCells)
{
    KText text(QStringLiteral("1:11"), timerFont, Token::textPrimary);
    const int proportional = text.sizeHint().width();
    text.setTabularDigits(true);
    EXPECT_GT(text.sizeHint().width(), proportional);
    text.setText(QStringLiteral("0:00"));
    const int zeros = text.sizeHint().width();
    text.setText(QStringLiteral("1:11"));
    // With the cells on, the hint depends on the number of digits and not on their shapes.
    EXPECT_EQ(text.sizeHint().width(), zeros);
}

} // namespace
} // namespace tavelo
