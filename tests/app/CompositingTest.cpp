#include "kit/Compositing.h"

#include <QPainterPath>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tavelo;

namespace {

// Fault: the export sheet's rounded corners and the room around its arrow showed black on a
// desktop without a compositor. Such a window is cut to its shape instead.
TEST(Compositing, AWindowWithoutACompositorIsCutToItsShape)
{
    if (hasCompositor()) GTEST_SKIP() << "a compositor runs on this display";
    QWidget window(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(300, 200);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 10, 300, 190), 12, 12);
    cutToShapeWithoutCompositor(window, shape);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRegion cut = window.mask();
    ASSERT_FALSE(cut.isEmpty());
    EXPECT_TRUE(cut.contains(QPoint(150, 100)));
    EXPECT_TRUE(cut.contains(QPoint(150, 12)));
    for (const QPoint corner :
        { QPoint(0, 10), QPoint(299, 10), QPoint(0, 199), QPoint(299, 199), QPoint(150, 2) })
        EXPECT_FALSE(cut.contains(corner)) << corner.x() << "," << corner.y();
}

} // namespace
