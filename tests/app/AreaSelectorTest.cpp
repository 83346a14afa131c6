/*
 * Drives the area selection overlay with synthetic mouse and key events and checks the rectangle
 * that comes out. Most cases use a bare overlay of fixed size, whose finish callback counts its
 * calls and keeps the last selection in widget coordinates. One case goes through the pick
 * coroutine instead, which puts the overlay on the primary screen and yields whole global
 * coordinates. The last renders the overlay over a painted desktop and compares pixels.
 */
#include "app/views/AreaSelector.h"
#include "app/Screenshots.h"
#include "app/SyntheticInput.h"
#include "support/AwaitTask.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// An overlay on a 1440 × 900 screen, recording what it finished with.
struct Overlay {
    Overlay()
    {
        widget->resize(1440, 900);
        // The callback captures this struct's address, so an Overlay must stay where it was built.
        widget->onFinish = [this](std::optional<QRectF> selection) {
            ++finishes;
            result = selection;
        };
    }
    ~Overlay() { delete widget; }
    AreaOverlay* widget = new AreaOverlay;
    int finishes = 0;
    std::optional<QRectF> result;
};

} // namespace

TEST(AreaSelector, TheWorkedExampleBecomesAnIntegralTopLeftRectangle)
{
    // The selection at view origin (100.4, 200.6) from the bottom of a 900-point screen, 300.2 ×
    // 150.3, lies at y = 900 − 200.6 − 150.3 = 549.1 from the top.
    Overlay overlay;
    drag(*overlay.widget, QPointF(100.4, 549.1), QPointF(400.6, 699.4));
    ASSERT_EQ(overlay.finishes, 1);
    ASSERT_TRUE(overlay.result);
    EXPECT_NEAR(overlay.result->x(), 100.4, 1e-9);
    EXPECT_NEAR(overlay.result->y(), 549.1, 1e-9);
    EXPECT_NEAR(overlay.result->width(), 300.2, 1e-9);
    EXPECT_NEAR(overlay.result->height(), 150.3, 1e-9);
    // Edges round outwards: left 100.4 to 100 and right 400.6 to 401 give width 301; top 549.1 to
    // 549 and bottom 699.4 to 700 give height 151. The screen's origin is then added, so 549 − 200
    // = 349 below.
    EXPECT_EQ(AreaSelector::globalRect(*overlay.result, QPoint(0, 0)), QRect(100, 549, 301, 151));
    EXPECT_EQ(AreaSelector::globalRect(*overlay.result, QPoint(1920, -200)), QRect(2020, 349, 301, 151));
}

TEST(AreaSelector, SmallDragsResetToTheHintAndLargeEnoughOnesFinish)
{
    // Both sides must reach 80 points, compared unrounded, so 79.9 fails. The backwards drag
    // counts by its normalised size, 200 × 150.
    const struct {
        const char* name;
        QPointF from, to;
        bool finishes;
    } cases[] = {
        { "a click without movement", { 300, 300 }, { 300, 300 }, false },
        { "79 × 300", { 300, 300 }, { 379, 600 }, false },
        { "300 × 79.9", { 300, 300 }, { 600, 379.9 }, false },
        { "exactly 80 × 80", { 300, 300 }, { 380, 380 }, true },
        { "dragged up and to the left", { 500, 500 }, { 300, 350 }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay overlay;
        drag(*overlay.widget, c.from, c.to);
        EXPECT_EQ(overlay.finishes, c.finishes ? 1 : 0);
        if (!c.finishes) {
            EXPECT_TRUE(overlay.widget->selection().isEmpty());
            EXPECT_TRUE(overlay.widget->sizeText().isEmpty());
            EXPECT_EQ(overlay.widget->labelCentre(), QPointF(720, 450)); // the hint, in the middle
            // And the overlay takes a new drag.
            drag(*overlay.widget, QPointF(100, 100), QPointF(300, 300));
            // The count is still 1 because the short drag never called the callback.
            EXPECT_EQ(overlay.finishes, 1);
        }
    }
}

TEST(AreaSelector, SelectionStaysOnTheScreenAndItsLabelBelowIt)
{
    Overlay overlay;
    AreaOverlay& view = *overlay.widget;
    mouse(view, QEvent::MouseButtonPress, QPointF(1300, 700));
    mouse(view, QEvent::MouseMove, QPointF(1600, 1000));
    // The pointer leaves the screen at (1600, 1000) and the far corner is held at (1440, 900),
    // leaving 140 × 200.
    EXPECT_EQ(view.selection(), QRectF(1300, 700, 140, 200));
    EXPECT_EQ(view.sizeText(), QStringLiteral("140 \u00D7 200"));
    // Less than 38 points above the bottom: the label stays 16 points above it.
    EXPECT_EQ(view.labelCentre(), QPointF(1370, 900 - 16));

    mouse(view, QEvent::MouseMove, QPointF(1380.9, 800.99));
    EXPECT_EQ(view.sizeText(), QStringLiteral("80 \u00D7 100")); // whole points, truncated
    // With room below, the label's centre sits 22 points under the selection; 22 + 16 gives the
    // 38-point limit above.
    EXPECT_NEAR(view.labelCentre().y(), 800.99 + 22, 1e-9);
}

TEST(AreaSelector, EscapeCancelsAndThePickEndsOnlyOnce)
{
    Overlay overlay;
    pressEscape(*overlay.widget);
    // An empty result is also the initial state, so only the count proves that Escape reported a
    // cancel.
    EXPECT_EQ(overlay.finishes, 1);
    EXPECT_FALSE(overlay.result);
    drag(*overlay.widget, QPointF(100, 100), QPointF(400, 400));
    pressEscape(*overlay.widget);
    EXPECT_EQ(overlay.finishes, 1);
}

TEST(AreaSelector, PickCoversTheScreenAndReturnsTheDraggedRectangle)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect frame = screen->geometry();
    // The coroutine runs up to its first suspension inside this call, so the overlay exists before
    // anything awaits the task. Awaiting has to follow the drag, which this same thread sends.
    auto task = AreaSelector::pick(screen);
    AreaOverlay* overlay = AreaSelector::currentOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), frame);
    EXPECT_EQ(overlay->cursor().shape(), Qt::CrossCursor);
    // One pick at a time.
    EXPECT_FALSE(QCoro::waitFor(AreaSelector::pick(screen)));

    drag(*overlay, QPointF(10.5, 20.25), QPointF(210.5, 140.75));
    const std::optional<QRect> picked = QCoro::waitFor(std::move(task));
    ASSERT_TRUE(picked);
    // Width is 201, not 200: the edges 10.5 and 210.5 round outwards to 10 and 211.
    EXPECT_EQ(*picked, QRect(frame.x() + 10, frame.y() + 20, 201, 121));
    spinUntil([] { return !AreaSelector::currentOverlay(); }, 1000);
    EXPECT_FALSE(AreaSelector::currentOverlay());

    auto cancelled = AreaSelector::pick(screen);
    ASSERT_TRUE(AreaSelector::currentOverlay());
    // The second pick has its own overlay, so it is looked up afresh; the earlier pointer is no
    // longer current.
    pressEscape(*AreaSelector::currentOverlay());
    EXPECT_FALSE(QCoro::waitFor(std::move(cancelled)));
    EXPECT_FALSE(QCoro::waitFor(AreaSelector::pick(nullptr)));
}

TEST(AreaSelector, Screenshots)
{
    const QImage desktop = desktopBackdrop(QSize(1440, 900), 1);
    AreaOverlay hint(QPixmap::fromImage(desktop));
    hint.resize(1440, 900);
    saveScreenshot(renderAt(hint, 1), QStringLiteral("area-selector-hint"));

    AreaOverlay dragging(QPixmap::fromImage(desktop));
    dragging.resize(1440, 900);
    mouse(dragging, QEvent::MouseButtonPress, QPointF(180, 150));
    // No release follows, so the selection is still open when the picture is rendered.
    mouse(dragging, QEvent::MouseMove, QPointF(820, 510));
    const QImage shot = renderAt(dragging, 1);
    saveScreenshot(shot, QStringLiteral("area-selector-dragging"));
    // Inside the selection the screen shows as it is; outside it is dimmed.
    EXPECT_EQ(shot.pixelColor(500, 330), desktop.pixelColor(500, 330));
    EXPECT_LT(shot.pixelColor(1300, 100).lightness(), desktop.pixelColor(1300, 100).lightness());
}
