/*
 * Draws every symbol in a fixed name list into a transparent image and judges the result by
 * counting the pixels that carry ink. The same count shows that an unknown name leaves the image
 * untouched and that an icon still has a shape at a device pixel ratio of 2. The list is also
 * compared in size with the kit's own names, so the two have to grow together.
 */
#include "kit/Symbols.h"

#include <QIcon>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tavelo {
namespace {

// Every symbol the application's views name.
const char* const namedByViews[] = {
    "arrow.counterclockwise",
    "arrow.down.circle",
    "arrow.down.left",
    "arrow.down.right",
    "arrow.down.to.line",
    "arrow.up.left",
    "arrow.up.right",
    "arrow.uturn.backward",
    "arrow.uturn.forward",
    "bubble.left",
    "checkmark",
    "checkmark.circle.fill",
    "chevron.down",
    "chevron.left",
    "chevron.right",
    "chevron.up",
    "chevron.up.chevron.down",
    "circle",
    "circle.lefthalf.filled",
    "cpu",
    "display",
    "doc.text",
    "eye",
    "eye.slash",
    "folder",
    "globe",
    "largecircle.fill.circle",
    "macwindow",
    "magnifyingglass",
    "mic",
    "minus.magnifyingglass",
    "moon",
    "pause.fill",
    "photo",
    "play.fill",
    "play.rectangle.on.rectangle",
    "plus",
    "plus.magnifyingglass",
    "record.circle",
    "rectangle.dashed",
    "scissors",
    "sparkles",
    "speaker.wave.2",
    "stop.fill",
    "sun.max",
    "trash",
    "video",
    "wand.and.stars",
    "waveform",
    "xmark",
};

// Each comparison adds 0 or 1, so a pixel counts once however faint it is. The image must have
// been filled with transparency first.
int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    }
    return count;
}

TEST(Symbols, EveryNamedSymbolDrawsInsideItsBox)
{
    for (const char* name : namedByViews) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(hasSymbol(QString::fromLatin1(name)));
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The box spans 8…32 in both directions. The strips counted below are the outer 6 pixels
        // of the image, so ink may reach 2 pixels past the box.
        paintSymbol(painter, QString::fromLatin1(name), QRectF(8, 8, 24, 24), Qt::black, QFont::Medium);
        painter.end();
        EXPECT_GT(inkedPixels(image), 20);
        // Nothing spills more than a stroke's width beyond the box.
        EXPECT_EQ(inkedPixels(image.copy(0, 0, 40, 6)) + inkedPixels(image.copy(0, 34, 40, 6))
                + inkedPixels(image.copy(0, 0, 6, 40)) + inkedPixels(image.copy(34, 0, 6, 40)),
            0);
    }
    // Each listed name was found above, so equal sizes also show a kit symbol that was never added
    // to the list.
    EXPECT_EQ(symbolNames().size(), int(std::size(namedByViews)));
}

TEST(Symbols, UnknownNameDrawsNothing)
{
    EXPECT_FALSE(hasSymbol("no.such.symbol"));
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintSymbol(painter, "no.such.symbol", QRectF(0, 0, 24, 24), Qt::black);
    painter.end();
    EXPECT_EQ(inkedPixels(image), 0);
    EXPECT_TRUE(kitIcon("no.such.symbol").isNull());
}

TEST(Symbols, IconsRenderAtAnyScale)
{
    const QIcon icon = kitIcon("xmark");
    ASSERT_FALSE(icon.isNull());
    const QPixmap crisp = icon.pixmap(QSize(16, 16), 2.0);
    // 16 logical pixels at a ratio of 2 make 32 device pixels each way.
    EXPECT_EQ(crisp.size(), QSize(32, 32));
    EXPECT_GT(inkedPixels(crisp.toImage()), 30);
}

} // namespace
} // namespace tavelo
