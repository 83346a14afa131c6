#include "KitTestEnvironment.h"

#include "core/Fonts.h"
#include "kit/KButton.h"
#include "kit/KLabel.h"
#include "kit/KLabelStyle.h"
#include "kit/Symbols.h"
#include "kit/Theme.h"
#include "kit/Tokens.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QTest>

#include <gtest/gtest.h>

namespace tavelo {
namespace {

using Variant = KButtonStyle::Variant;
using Size = KButtonStyle::Size;
using test::ScopedTheme;

void sendEnter(QWidget& widget)
{
    QEnterEvent enter(QPointF(widget.width() / 2.0, widget.height() / 2.0), QPointF(), QPointF());
    QApplication::sendEvent(&widget, &enter);
}

void sendLeave(QWidget& widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

TEST(KButton, SizesFollowTheSizeTable)
{
    const QString title = QStringLiteral("Export");
    const qreal smallTitle = QFontMetricsF(uiFont(12, QFont::Medium)).horizontalAdvance(title);
    const qreal regularTitle = QFontMetricsF(uiFont(13, QFont::Medium)).horizontalAdvance(title);

    KButton small(title, { Variant::primary, Size::small });
    EXPECT_EQ(small.sizeHint().height(), 28);
    EXPECT_EQ(small.sizeHint().width(), int(std::ceil(std::ceil(smallTitle) + 2 * 10)));

    KButton regular(title, { Variant::primary, Size::regular });
    EXPECT_EQ(regular.sizeHint().height(), 34);
    EXPECT_EQ(regular.sizeHint().width(), int(std::ceil(std::ceil(regularTitle) + 2 * 14)));

    KButton icon(QStringLiteral("xmark"), QStringLiteral("A long title that does not fit"),
        { Variant::ghost, Size::icon });
    EXPECT_EQ(icon.sizeHint(), QSize(28, 28));
    EXPECT_EQ(icon.minimumSizeHint(), QSize(28, 28));
    EXPECT_EQ(icon.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST(KButton, SymbolComesFirstSixPointsBeforeTheTitle)
{
    const QFont font = uiFont(12, QFont::Medium);
    KLabelStyle label { QStringLiteral("scissors"), QStringLiteral("Split"), font };
    const qreal expected = symbolSide(12) + 6 + QFontMetricsF(font).horizontalAdvance("Split");
    EXPECT_EQ(label.naturalSize().width(), std::ceil(expected));

    KButton button(QStringLiteral("scissors"), QStringLiteral("Split"), { Variant::outline, Size::small });
    EXPECT_EQ(button.sizeHint().width(), int(std::ceil(expected)) + 20);
}

TEST(KLabel, SizesToItsSymbolAndTitle)
{
    const QFont font = uiFont(11, QFont::Medium);
    KLabel label(QStringLiteral("globe"), QStringLiteral("example.com"), font);
    const qreal expected = symbolSide(11) + 6 + QFontMetricsF(font).horizontalAdvance("example.com");
    EXPECT_EQ(label.sizeHint().width(), int(std::ceil(expected)));
    EXPECT_EQ(label.minimumSizeHint().width(), int(symbolSide(11)));
}

TEST(KButton, OpacityForEnabledPressedAndDisabled)
{
    QWidget container;
    KButton button(QStringLiteral("Go"), { Variant::primary, Size::small }, &container);
    EXPECT_EQ(button.paintOpacity(), 1.0);
    button.setDown(true);
    EXPECT_EQ(button.paintOpacity(), 0.85);
    button.setDown(false);
    EXPECT_EQ(button.paintOpacity(), 1.0);

    button.setEnabled(false);
    EXPECT_EQ(button.paintOpacity(), 0.45);
    button.setDown(true);
    EXPECT_EQ(button.paintOpacity(), 0.45);
    button.setDown(false);

    // A button inside a disabled container is disabled too.
    button.setEnabled(true);
    container.setEnabled(false);
    EXPECT_EQ(button.paintOpacity(), 0.45);

    // A fading button multiplies its fade in.
    button.setFade(0.5);
    EXPECT_DOUBLE_EQ(button.paintOpacity(), 0.225);
    container.setEnabled(true);
    EXPECT_DOUBLE_EQ(button.paintOpacity(), 0.5);
    button.setFade(0);
    EXPECT_EQ(button.paintOpacity(), 0.0);
}

TEST(KButton, HoverFadesInOverAboutATenthOfASecond)
{
    KButton button(QStringLiteral("Go"), { Variant::ghost, Size::small });
    button.resize(button.sizeHint());
    button.show();
    sendEnter(button);
    EXPECT_TRUE(button.isHovering());
    EXPECT_LT(button.hoverProgress(), 1.0);
    EXPECT_TRUE(test::waitUntil([&] { return button.hoverProgress() == 1.0; }, 1000));
    sendLeave(button);
    EXPECT_FALSE(button.isHovering());
    EXPECT_TRUE(test::waitUntil([&] { return button.hoverProgress() == 0.0; }, 1000));

    button.setEnabled(false);
    sendEnter(button);
    EXPECT_FALSE(button.isHovering());
}

TEST(KButton, ClicksOnlyInsideTheRoundedShape)
{
    KButton button(QStringLiteral("Go"), { Variant::primary, Size::regular });
    button.resize(80, 34);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 17));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // the cut-off corner
    EXPECT_EQ(clicks, 1);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 17));
    EXPECT_EQ(clicks, 1);
}

TEST(KButtonStyle, FillsAndLabelsByVariant)
{
    ScopedTheme theme("light");
    const auto light
        = [](Token token, qreal opacity = 1) { return tokenColor(token, Appearance::light, opacity); };
    struct Case {
        Variant variant;
        QColor fill, hovered, label;
        bool outline;
    };
    const Case cases[] = {
        { Variant::primary, light(Token::primaryFill), light(Token::primaryFill, 0.88),
            light(Token::onPrimary), false },
        { Variant::secondary, light(Token::secondaryFill), light(Token::hoverFill), light(Token::textPrimary),
            false },
        { Variant::outline, light(Token::appBackground), light(Token::hoverFill), light(Token::textPrimary),
            true },
        { Variant::ghost, QColor(Qt::transparent), light(Token::hoverFill), light(Token::textPrimary),
            false },
        { Variant::destructive, light(Token::danger), light(Token::danger, 0.88), QColor(Qt::white), false },
    };
    for (const Case& c : cases) {
        const KButtonStyle style { c.variant, Size::small };
        EXPECT_EQ(style.fill(false), c.fill) << int(c.variant);
        EXPECT_EQ(style.fill(true), c.hovered) << int(c.variant);
        EXPECT_EQ(style.labelColor(), c.label) << int(c.variant);
        EXPECT_EQ(style.hasOutline(), c.outline) << int(c.variant);
    }
}

TEST(KButton, PaintsItsFillByThemeAndHover)
{
    const auto centre = [](const QImage& image) { return image.pixelColor(image.width() / 2 - 1, 2); };
    for (bool dark : { false, true }) {
        ScopedTheme theme(dark ? "dark" : "light");
        const Appearance appearance = dark ? Appearance::dark : Appearance::light;
        KButton ghost(QStringLiteral("Ghost"), { Variant::ghost, Size::small });
        ghost.resize(ghost.sizeHint());
        ghost.show();
        EXPECT_EQ(centre(test::renderWidget(ghost)).alpha(), 0);
        sendEnter(ghost);
        EXPECT_TRUE(test::waitUntil([&] { return ghost.hoverProgress() == 1.0; }, 1000));
        EXPECT_EQ(centre(test::renderWidget(ghost, 2)), tokenColor(Token::hoverFill, appearance));

        KButton primary(QStringLiteral("Primary"), { Variant::primary, Size::small });
        primary.resize(primary.sizeHint());
        EXPECT_EQ(centre(test::renderWidget(primary)), tokenColor(Token::primaryFill, appearance));
    }
}

TEST(KButton, ThemeChangeRepaintsAnOpenButton)
{
    ScopedTheme theme("light");
    KButton button(QStringLiteral("Primary"), { Variant::primary, Size::small });
    button.resize(button.sizeHint());
    button.show();
    const QPoint probe(button.width() / 2, 2);
    EXPECT_EQ(
        test::renderWidget(button).pixelColor(probe), tokenColor(Token::primaryFill, Appearance::light));
    Theme::shared().setStoredMode(QStringLiteral("dark"));
    EXPECT_EQ(test::renderWidget(button).pixelColor(probe), tokenColor(Token::primaryFill, Appearance::dark));
}

TEST(KButton, TitleNeverWrapsAndIsCutWhenNarrow)
{
    KButton button(QStringLiteral("A rather long title"), { Variant::secondary, Size::regular });
    EXPECT_LT(button.minimumSizeHint().width(), button.sizeHint().width());
    EXPECT_EQ(button.minimumSizeHint().height(), 34);
    button.resize(60, 34);
    const QImage image = test::renderWidget(button, 2);
    EXPECT_EQ(image.size(), QSize(120, 68));
}

} // namespace
} // namespace tavelo
