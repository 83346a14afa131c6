/*
 * Tests how the application gets its own windows out of the picture and where a chosen area lies
 * in captured pixels. The first test drives one stage through hide, repeated hide and restore on
 * real widgets; the second feeds plain rectangles to a static function and needs no window.
 */
#include "app/AppModel.h"
#include "app/AppTestSupport.h"
#include "app/views/DesktopStage.h"
#include "support/TempHome.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace tavelo;
using namespace tavelo::test;

TEST(DesktopStage, HidesTheVisibleTitledWindowsOnceAndBringsThemBack)
{
    TempHome home;
    AppModel model(AppEnvironment { std::make_shared<FakeCaptureProbe>(), unreachableDisplay() });
    DesktopStage stage(model);
    EXPECT_EQ(model.windowStage(), &stage);

    QWidget main;
    main.setWindowTitle(QStringLiteral("Tavelo"));
    QWidget dialog(nullptr, Qt::Dialog);
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    QWidget overlay(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QWidget closed;
    for (QWidget* window : { &main, &dialog, &panel, &overlay })
        window->show();

    // Two of the four shown windows go: the tool panel and the frameless overlay stay up, and the
    // dialog counts though no title text was set.
    stage.hideOwnWindows();
    const std::vector<QWidget*> hidden = stage.hiddenWindows();
    EXPECT_EQ(hidden.size(), 2u);
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), &main), hidden.end());
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), &dialog), hidden.end());
    EXPECT_FALSE(main.isVisible() || dialog.isVisible());
    EXPECT_TRUE(panel.isVisible() && overlay.isVisible());

    // A second hide while hidden changes nothing, even with another window shown meanwhile.
    closed.show();
    stage.hideOwnWindows();
    EXPECT_EQ(stage.hiddenWindows(), hidden);
    EXPECT_TRUE(closed.isVisible());

    stage.restoreOwnWindows();
    EXPECT_TRUE(main.isVisible() && dialog.isVisible());
    EXPECT_TRUE(stage.hiddenWindows().empty());
}

TEST(DesktopStage, AreasGoToTheCaptureEnginesPixels)
{
    // Offsets within the screen are scaled, but its origin is not: x 1930 on a screen starting at
    // 1920 gives 1920 + 10 * 2 = 1940. Fractions round up here: 101 * 1.5 = 151.5 becomes 152.
    const struct {
        QRect rect, screen;
        qreal ratio;
        QRect expected;
    } cases[] = {
        { { 100, 549, 301, 151 }, { 0, 0, 1440, 900 }, 1, { 100, 549, 301, 151 } },
        { { 100, 50, 301, 151 }, { 0, 0, 1440, 900 }, 2, { 200, 100, 602, 302 } },
        { { 1930, 10, 100, 50 }, { 1920, 0, 1280, 720 }, 2, { 1940, 20, 200, 100 } },
        { { 10, 10, 101, 51 }, { 0, 0, 1280, 720 }, 1.5, { 15, 15, 152, 77 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopStage::toCapturePixels(c.rect, c.screen, c.ratio), c.expected);
}
