#include "KitTestEnvironment.h"

#include "core/Fonts.h"
#include "kit/KButton.h"
#include "kit/KColorRow.h"
#include "kit/KHint.h"
#include "kit/KLabel.h"
#include "kit/KLabelStyle.h"
#include "kit/KProgress.h"
#include "kit/KSection.h"
#include "kit/KSegmented.h"
#include "kit/KSelect.h"
#include "kit/KSeparator.h"
#include "kit/KSlider.h"
#include "kit/KSwitch.h"
#include "kit/KText.h"
#include "kit/SliderRow.h"
#include "kit/Symbols.h"
#include "kit/ThemeSwitch.h"
#include "kit/Tokens.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace tavelo {
namespace {

using Variant = KButtonStyle::Variant;
using Size = KButtonStyle::Size;

// A page that paints the window background, as the root view does.
class Page : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kColor(Token::appBackground)); }
};

// Every symbol of the table at three sizes, named.
class SymbolSheet : public QWidget {
public:
    SymbolSheet() { setFixedSize(4 * 250, (symbolNames().size() + 3) / 4 * 34 + 8); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kColor(Token::appBackground));
        const QStringList names = symbolNames();
        painter.setFont(uiFont(11));
        for (int i = 0; i < names.size(); ++i) {
            const qreal x = 8 + (i % 4) * 250, y = 8 + (i / 4) * 34;
            qreal left = x;
            for (qreal size : { 11.0, 13.0, 20.0 }) {
                const qreal side = symbolSide(size);
                paintSymbol(painter, names[i], QRectF(left, std::round(y + 12 - side / 2), side, side),
                    kColor(Token::textPrimary), QFont::Medium);
                left += side + 6;
            }
            painter.setPen(kColor(Token::textMuted));
            painter.drawText(QPointF(left + 4, y + 16), names[i]);
        }
    }
};

void hover(QWidget* widget)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(), QPointF());
    QApplication::sendEvent(widget, &enter);
}

KText* heading(const QString& text)
{
    return new KText(text, uiFont(11, QFont::DemiBold), Token::textMuted);
}

std::unique_ptr<Page> makeGallery(std::vector<QWidget*>& toHover)
{
    auto page = std::make_unique<Page>();
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    // Buttons: one row per variant, states across.
    auto* buttons = new QGridLayout;
    buttons->setHorizontalSpacing(10);
    buttons->setVerticalSpacing(10);
    const char* const states[] = { "normal", "hover", "pressed", "disabled" };
    const Variant variants[]
        = { Variant::primary, Variant::secondary, Variant::outline, Variant::ghost, Variant::destructive };
    const char* const variantNames[] = { "primary", "secondary", "outline", "ghost", "destructive" };
    int column_ = 1;
    for (const char* state : states) {
        buttons->addWidget(heading(QString::fromLatin1(state)), 0, column_, 1, 3);
        column_ += 3;
    }
    for (int v = 0; v < 5; ++v) {
        buttons->addWidget(heading(QString::fromLatin1(variantNames[v])), v + 1, 0);
        int col = 1;
        for (int s = 0; s < 4; ++s) {
            auto* small = new KButton(
                QStringLiteral("scissors"), QStringLiteral("Split"), { variants[v], Size::small });
            auto* regular = new KButton(
                QStringLiteral("wand.and.stars"), QStringLiteral("Create"), { variants[v], Size::regular });
            auto* icon = new KButton(QStringLiteral("xmark"), QString(), { variants[v], Size::icon });
            for (KButton* b : { small, regular, icon }) {
                if (s == 1) toHover.push_back(b);
                if (s == 2) b->setDown(true);
                if (s == 3) b->setEnabled(false);
                buttons->addWidget(b, v + 1, col++, Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
    }
    column->addLayout(buttons);

    // Labels laid out by KLabelStyle outside buttons, and a cut title.
    auto* labels = new QHBoxLayout;
    labels->setSpacing(12);
    auto* narrow = new KButton(QStringLiteral("arrow.down.to.line"), QStringLiteral("Export the whole thing"),
        { Variant::primary, Size::small });
    narrow->setFixedWidth(110);
    labels->addWidget(narrow);
    auto* undo
        = new KButton(QStringLiteral("arrow.uturn.backward"), QString(), { Variant::ghost, Size::icon });
    undo->setSymbolFont(11, QFont::Medium);
    labels->addWidget(undo);
    auto* redo
        = new KButton(QStringLiteral("arrow.uturn.forward"), QString(), { Variant::ghost, Size::icon });
    redo->setSymbolFont(11, QFont::Medium);
    redo->setEnabled(false);
    labels->addWidget(redo);
    auto* play = new KButton(QStringLiteral("play.fill"), QString(), { Variant::primary, Size::icon });
    play->setSymbolFont(11, QFont::Normal);
    labels->addWidget(play);
    labels->addWidget(new KButton(
        QStringLiteral("chevron.left"), QStringLiteral("Recordings"), { Variant::ghost, Size::small }));
    labels->addWidget(new KButton(
        QStringLiteral("trash"), QStringLiteral("Delete part"), { Variant::outline, Size::small }));
    labels->addWidget(new ThemeSwitch);
    auto* downloaded = new KLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Downloaded"),
        uiFont(11.5, QFont::Medium), Token::textMuted);
    labels->addWidget(downloaded);
    labels->addWidget(
        new KLabel(QStringLiteral("globe"), QStringLiteral("example.com"), uiFont(11, QFont::Medium)));
    labels->addStretch();
    column->addLayout(labels);

    column->addWidget(new KSeparator);

    // Controls in two columns of sections.
    auto* sections = new QHBoxLayout;
    sections->setSpacing(32);
    auto* left = new QVBoxLayout;
    left->setSpacing(18);
    auto* right = new QVBoxLayout;
    right->setSpacing(18);

    auto* switches = new KSection(QStringLiteral("Switches"));
    auto* on = new KSwitch(QStringLiteral("Show cursor"));
    on->setOn(true);
    switches->addWidget(on);
    switches->addWidget(new KSwitch(QStringLiteral("Smooth movement")));
    auto* disabledSwitch = new KSwitch(QStringLiteral("Disabled"));
    disabledSwitch->setEnabled(false);
    switches->addWidget(disabledSwitch);
    left->addWidget(switches);

    auto* sliders = new KSection(QStringLiteral("Sliders"));
    for (double value : { 0.0, 0.35, 1.0, 1.4 }) {
        auto* row = new SliderRow(
            value > 1 ? QStringLiteral("Out of range") : QStringLiteral("Padding %1").arg(value), 0, 1);
        row->setValue(value);
        sliders->addWidget(row);
    }
    left->addWidget(sliders);

    auto* progress = new KSection(QStringLiteral("Progress"));
    for (double value : { -0.2, 0.02, 0.4, 1.0 }) {
        auto* bar = new KProgress;
        bar->setValue(value);
        progress->addWidget(bar);
    }
    left->addWidget(progress);

    auto* segments = new KSection(QStringLiteral("Segmented"));
    const QList<KOption> tabs { { 0, QStringLiteral("Look") }, { 1, QStringLiteral("Presenter") },
        { 2, QStringLiteral("Captions") } };
    auto* segmented = new KSegmented(tabs);
    segmented->setSelection(1);
    segments->addWidget(segmented);
    auto* unmatched = new KSegmented(tabs);
    unmatched->setSelection(9);
    segments->addWidget(unmatched);
    right->addWidget(segments);

    auto* selects = new KSection(QStringLiteral("Selects"));
    const QList<KOption> aspects { { QStringLiteral("wide"), QStringLiteral("16:9 Wide") },
        { QStringLiteral("square"), QStringLiteral("1:1 Square") } };
    auto* select = new KSelect(aspects);
    select->setSelection(QStringLiteral("wide"));
    selects->addWidget(select);
    auto* hovered = new KSelect(aspects);
    hovered->setSelection(QStringLiteral("square"));
    toHover.push_back(hovered);
    selects->addWidget(hovered);
    auto* empty = new KSelect(aspects);
    empty->setSelection(QStringLiteral("none"));
    selects->addWidget(empty);
    right->addWidget(selects);

    auto* colours = new KSection(QStringLiteral("Colours"));
    colours->addWidget(new KColorRow(QStringLiteral("Border colour"), QColor(0x3B, 0x82, 0xF6), false));
    colours->addWidget(new KColorRow(QStringLiteral("Shadow"), QColor(0, 0, 0, 90), true));
    right->addWidget(colours);

    auto* hints = new KSection(QStringLiteral("Hints"));
    hints->addWidget(new KHint(QStringLiteral(
        "Records what your computer plays, such as app sounds or a video. Use headphones so the microphone "
        "doesn't pick it up twice.")));
    right->addWidget(hints);

    left->addStretch();
    right->addStretch();
    sections->addLayout(left, 1);
    sections->addLayout(right, 1);
    column->addLayout(sections);
    return page;
}

QString galleryFolder()
{
    const QByteArray artifacts = qgetenv("TAVELO_ARTIFACTS_DIR");
    QString folder;
    if (!artifacts.isEmpty()) {
        folder = QString::fromLocal8Bit(artifacts) + "/kit-gallery";
    } else {
        QTemporaryDir dir(QDir::tempPath() + "/tavelo-kit-gallery-XXXXXX");
        dir.setAutoRemove(false); // kept so a person can look at the pictures
        folder = dir.path();
    }
    QDir().mkpath(folder);
    return folder;
}

TEST(Gallery, RendersEveryControlInBothThemesAtOneAndTwoTimes)
{
    const QString folder = galleryFolder();
    for (const char* mode : { "light", "dark" }) {
        test::ScopedTheme theme(QString::fromLatin1(mode));
        std::vector<QWidget*> toHover;
        auto gallery = makeGallery(toHover);
        gallery->resize(1040, gallery->sizeHint().height());
        gallery->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery.get()));
        for (QWidget* widget : toHover)
            hover(widget);
        QTest::qWait(KButtonStyle::kHoverAnimationMs + 120);
        // Knobs and pills settle.
        QTest::qWait(350);
        SymbolSheet symbols;

        for (qreal scale : { 1.0, 2.0 }) {
            const QImage image = test::renderWidget(*gallery, scale);
            ASSERT_EQ(image.size(), gallery->size() * scale);
            // The page is painted in its background token.
            EXPECT_EQ(image.pixelColor(2, 2), kColor(Token::appBackground));
            const QString suffix
                = QStringLiteral("-%1@%2x.png").arg(QString::fromLatin1(mode)).arg(int(scale));
            ASSERT_TRUE(image.save(folder + "/controls" + suffix));
            ASSERT_TRUE(test::renderWidget(symbols, scale).save(folder + "/symbols" + suffix));
            // The first rows of buttons blown up pixel for pixel, to judge edges and text.
            const QRect detail = QRect(16, 16, 340, 110);
            ASSERT_TRUE(image.copy(QRect(detail.topLeft() * scale, detail.size() * scale))
                            .scaled(detail.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                            .save(folder + "/detail-zoomed" + suffix));
        }

        // The menu a select opens, dressed for the theme.
        KSelect select({ { 1, QStringLiteral("16:9 Wide") }, { 2, QStringLiteral("9:16 Tall") },
            { 3, QStringLiteral("1:1 Square") } });
        QMenu* menu = select.makeMenu();
        menu->ensurePolished();
        menu->adjustSize();
        menu->setActiveAction(menu->actions().at(1));
        ASSERT_TRUE(test::renderWidget(*menu, 2).save(
            folder + QStringLiteral("/select-menu-%1@2x.png").arg(QString::fromLatin1(mode))));
        delete menu;
    }
    std::cout << "Kit gallery written to " << folder.toStdString() << std::endl;
    ::testing::Test::RecordProperty("gallery", folder.toStdString());
}

} // namespace
} // namespace tavelo
