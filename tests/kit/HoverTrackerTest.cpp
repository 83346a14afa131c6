#include "kit/HoverTracker.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavelo {
namespace {

void send(QWidget& widget, QEvent::Type type)
{
    if (type == QEvent::Enter) {
        QEnterEvent enter(QPointF(1, 1), QPointF(), QPointF());
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

TEST(HoverTracker, ReportsOnTheNextTurnInOrder)
{
    QWidget panel;
    panel.resize(260, 56);
    HoverTracker tracker(&panel);
    QSignalSpy changed(&tracker, &HoverTracker::hoveringChanged);

    send(panel, QEvent::Enter);
    EXPECT_FALSE(tracker.isHovering()); // not inside the event handler
    send(panel, QEvent::Leave);
    QApplication::processEvents();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toBool(), true);
    EXPECT_EQ(changed.at(1).at(0).toBool(), false);
    EXPECT_FALSE(tracker.isHovering());
}

TEST(HoverTracker, ContentOverTheTrackedWidgetKeepsItHovered)
{
    QWidget panel;
    panel.resize(260, 56);
    auto* stop = new QWidget(&panel);
    stop->setGeometry(200, 10, 40, 36);
    HoverTracker tracker(&panel);
    panel.show();
    send(panel, QEvent::Enter);
    QApplication::processEvents();
    // Qt sends the child its own enter event and leaves the parent hovered.
    send(*stop, QEvent::Enter);
    QApplication::processEvents();
    EXPECT_TRUE(tracker.isHovering());
}

TEST(HoverTracker, PointerPositionIsCheckedWhileTheApplicationIsInactive)
{
    QWidget panel;
    panel.setGeometry(100, 100, 260, 56);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    HoverTracker tracker(&panel);

    QCursor::setPos(panel.mapToGlobal(QPoint(130, 28)));
    tracker.checkPointer();
    QApplication::processEvents();
    EXPECT_TRUE(tracker.isHovering());

    QCursor::setPos(panel.mapToGlobal(QPoint(400, 28)));
    tracker.checkPointer();
    QApplication::processEvents();
    EXPECT_FALSE(tracker.isHovering());

    // After a resize the new bounds count.
    panel.resize(500, 56);
    tracker.checkPointer();
    QApplication::processEvents();
    EXPECT_TRUE(tracker.isHovering());

    panel.hide();
    tracker.checkPointer();
    QApplication::processEvents();
    EXPECT_FALSE(tracker.isHovering());
}

} // namespace
} // namespace tavelo
