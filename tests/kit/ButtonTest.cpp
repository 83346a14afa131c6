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
#include <QVBoxLayout>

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

TEST(KButton, ThemeChangeRepaintsAnOpenButtonByItself)
{
    ScopedTheme theme("light");
    // Counts the paints the window system delivers; nothing in the test asks for one.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    KButton button(QStringLiteral("Primary"), { Variant::primary, Size::small });
    button.installEventFilter(&counter);
    button.resize(button.sizeHint());
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // Let the paints of showing the window settle.
    for (int before = -1, i = 0; counter.paints != before && i < 25; ++i) {
        before = counter.paints;
        QTest::qWait(200);
    }
    ASSERT_GT(counter.paints, 0) << "the window was painted";
    const QPoint probe(button.width() / 2, 2);
    const QColor light = button.grab().toImage().pixelColor(probe);
    counter.paints = 0;

    Theme::shared().setStoredMode(QStringLiteral("dark"));
    EXPECT_TRUE(test::waitUntil([&] { return counter.paints > 0; }, 2000)) << "no repaint";
    button.removeEventFilter(&counter);
    EXPECT_NE(button.grab().toImage().pixelColor(probe), light) << "painted in the new colours";
}

TEST(KButton, WidthFollowsTheLabelInAWideColumn)
{
    for (const Size size : { Size::small, Size::regular }) {
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        auto* button = new KButton(QStringLiteral("Export"), { Variant::primary, size });
        layout->addWidget(button);
        column.resize(400, 100);
        column.show();
        layout->activate();
        EXPECT_EQ(button->width(), button->sizeHint().width()) << "does not stretch";
        column.resize(button->minimumSizeHint().width() + 4, 100);
        layout->activate();
        EXPECT_LT(button->width(), button->sizeHint().width()) << "gives way when squeezed";
    }
}

// A title that does not fit stays on one line and ends in an ellipsis within the insets.
TEST(KButton, TitleNeverWrapsAndIsCutWhenNarrow)
{
    ScopedTheme theme("light");
    KButton button(QStringLiteral("A rather long title"), { Variant::ghost, Size::regular });
    EXPECT_LT(button.minimumSizeHint().width(), button.sizeHint().width());
    EXPECT_EQ(button.minimumSizeHint().height(), 34);
    button.resize(90, 34);
    const QImage image = test::renderWidget(button, 2);
    ASSERT_EQ(image.size(), QSize(180, 68));

    // Ink: pixels of the label (the ghost button has no fill of its own), grouped into marks of
    // touching pixels.
    const auto ink = [&](int x, int y) { return image.pixelColor(x, y).alpha() > 100; };
    std::vector<QRect> marks;
    std::vector<bool> seen(size_t(image.width() * image.height()), false);
    for (int y0 = 0; y0 < image.height(); ++y0) {
        for (int x0 = 0; x0 < image.width(); ++x0) {
            if (!ink(x0, y0) || seen[size_t(y0 * image.width() + x0)]) continue;
            QRect box(x0, y0, 1, 1);
            std::vector<QPoint> stack { { x0, y0 } };
            seen[size_t(y0 * image.width() + x0)] = true;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                box |= QRect(p, QSize(1, 1));
                for (const QPoint d : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
                    const QPoint q = p + d;
                    if (!image.rect().contains(q) || seen[size_t(q.y() * image.width() + q.x())]
                        || !ink(q.x(), q.y()))
                        continue;
                    seen[size_t(q.y() * image.width() + q.x())] = true;
                    stack.push_back(q);
                }
            }
            marks.push_back(box);
        }
    }
    ASSERT_GE(marks.size(), 4u) << "the title is drawn";
    QRect all;
    for (const QRect& mark : marks)
        all |= mark;
    EXPECT_LE(all.height(), QFontMetricsF(uiFont(13, QFont::Medium)).height() * 2) << "one line";
    EXPECT_LE(all.right(), 2 * (90 - 14)) << "within the inset";

    // The last three marks are dots: small, side by side on the baseline.
    std::sort(
        marks.begin(), marks.end(), [](const QRect& a, const QRect& b) { return a.right() > b.right(); });
    for (int i = 0; i < 3; ++i) {
        const QRect dot = marks[size_t(i)];
        EXPECT_LE(dot.width(), 6) << "dot " << i;
        EXPECT_LE(dot.height(), 6) << "dot " << i;
        EXPECT_NEAR(dot.bottom(), all.bottom(), 2) << "dot " << i << " sits on the baseline";
        if (i > 0) {
            EXPECT_LT(dot.right(), marks[size_t(i - 1)].left()) << "dots side by side";
        }
    }
}

} // namespace
} // namespace tavelo
