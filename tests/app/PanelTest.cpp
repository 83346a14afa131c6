#include "app/AppModel.h"
#include "app/AppTestSupport.h"
#include "app/Screenshots.h"
#include "app/views/DesktopStage.h"
#include "app/views/RecordingPanel.h"
#include "app/views/VoiceBars.h"
#include "support/AwaitTask.h"
#include "support/TempHome.h"

#include <QCursor>
#include <QEnterEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelo;
using namespace tavelo::test;

namespace {

class PanelTest : public ::testing::Test {
protected:
    PanelTest()
    {
        probe->setPermissions({ true, AuthorizationStatus::authorized, AuthorizationStatus::authorized });
        model = std::make_unique<AppModel>(AppEnvironment { probe, unreachableDisplay() });
    }

    // How long a wait may take on a busy machine before it counts as failed; waits end as soon as
    // what they wait for holds.
    static constexpr int kPatienceMs = 60000;

    // True once the panel's look has followed.
    bool hover(RecordingPanel& panel, bool on)
    {
        // Where the pointer is matters too: while the application is inactive the tracker polls it.
        QCursor::setPos(panel.mapToGlobal(on ? QPoint(130, 28) : QPoint(130, -300)));
        if (on) {
            QEnterEvent enter(QPointF(130, 28), QPointF(130, 28), QPointF(130, 28));
            QApplication::sendEvent(&panel, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&panel, &leave);
        }
        // The look follows in a short animation.
        return spinUntil([&] { return panel.hoverProgress() == (on ? 1.0 : 0.0); }, kPatienceMs);
    }

    // The panel as it floats at the bottom of a desktop, at 2×.
    static QImage onDesktop(RecordingPanel& panel)
    {
        const QSize area(520, 150);
        QImage image = desktopBackdrop(area, 2);
        QPainter painter(&image);
        painter.drawImage(QPointF((area.width() - panel.width()) / 2.0, area.height() - panel.height() - 14),
            renderAt(panel, 2));
        return image;
    }

    TempHome home;
    std::shared_ptr<FakeCaptureProbe> probe = std::make_shared<FakeCaptureProbe>();
    std::unique_ptr<AppModel> model;
};

} // namespace

TEST_F(PanelTest, FloatsAboveEverythingAtTheBottomCentreWithoutTakingFocus)
{
    RecordingPanel panel(*model);
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    EXPECT_TRUE(
        flags.testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.size(), QSize(260, 56));
    EXPECT_EQ(RecordingPanel::placement(QRect(0, 0, 1920, 1050)), QPoint(830, 980));
    EXPECT_EQ(RecordingPanel::placement(QRect(1920, 24, 1440, 876)), QPoint(1920 + 590, 24 + 876 - 14 - 56));
}

TEST_F(PanelTest, CountdownTextsOnVirtualTimeThenThePanelGoesWhenTheStartFails)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    DesktopStage stage(*model);
    model->record();
    // The devices are read again on worker threads before the countdown, in real time; the
    // virtual clock stands still until the countdown has begun.
    ASSERT_TRUE(spinUntil([&] { return model->countdown() == 3; }, kPatienceMs));
    QPointer<RecordingPanel> panel = stage.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->statusText(), QStringLiteral("Starting in 3"));
    EXPECT_DOUBLE_EQ(panel->pillRect().height(), 30);
    // Hovering during the countdown offers no Stop: the row holds only the countdown.
    ASSERT_TRUE(hover(*panel, true));
    EXPECT_FALSE(panel->stopButton()->isVisible());
    EXPECT_DOUBLE_EQ(panel->pillRect().height(), 38);
    ASSERT_TRUE(hover(*panel, false));
    saveScreenshot(onDesktop(*panel), QStringLiteral("recording-panel-countdown"));

    for (const char* text : { "Starting in 2", "Starting in 1" }) {
        clock.advance(AppModel::kCountdownStep);
        EXPECT_TRUE(spinUntil([&] { return panel->statusText() == QString::fromLatin1(text); }, kPatienceMs))
            << panel->statusText().toStdString();
    }
    ASSERT_TRUE(runVirtual(
        clock, [&] { return !model->isBusy(); }, kPatienceMs / 1000.0));
    EXPECT_TRUE(spinUntil([&] { return !panel; }, kPatienceMs));
    EXPECT_FALSE(stage.panel());
}

TEST_F(PanelTest, RecordingRowShowsTheTimeAndBarsAndStopOnlyWhileHovered)
{
    RecordingPanel panel(*model);
    panel.show();
    EXPECT_EQ(panel.statusText(), QStringLiteral("0:00"));
    EXPECT_FALSE(panel.stopButton()->isVisible());
    EXPECT_TRUE(panel.voiceBars()->isVisible());
    EXPECT_DOUBLE_EQ(panel.pillRect().height(), 30);
    const QRectF resting = panel.pillRect();
    // The bars sit inside the pill, vertically centred.
    const QRect bars = panel.voiceBars()->geometry();
    EXPECT_TRUE(resting.contains(QRectF(bars)));
    EXPECT_NEAR(QRectF(bars).center().y(), resting.center().y(), 0.5);
    saveScreenshot(onDesktop(panel), QStringLiteral("recording-panel-recording"));

    ASSERT_TRUE(hover(panel, true));
    ASSERT_TRUE(panel.isHovering());
    EXPECT_DOUBLE_EQ(panel.pillRect().height(), 38);
    EXPECT_TRUE(panel.stopButton()->isVisible());
    EXPECT_TRUE(panel.stopButton()->isEnabled());
    EXPECT_GT(panel.pillRect().width(), resting.width());
    EXPECT_NEAR(panel.pillRect().center().x(), 130, 0.5);
    EXPECT_TRUE(panel.pillRect().contains(QRectF(panel.stopButton()->geometry())));
    saveScreenshot(onDesktop(panel), QStringLiteral("recording-panel-hover"));

    ASSERT_TRUE(hover(panel, false));
    EXPECT_FALSE(panel.stopButton()->isVisible());
    EXPECT_EQ(panel.pillRect(), resting);
}

TEST_F(PanelTest, DraggingTheBackgroundMovesThePanel)
{
    RecordingPanel panel(*model);
    panel.move(400, 500);
    panel.show();
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(20, 28));
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 8), panel.mapToGlobal(QPointF(80, 8)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &move);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(80, 8));
    EXPECT_EQ(panel.pos(), QPoint(460, 480));
}

TEST(VoiceBars, HeightsFollowTheLevelAndTheClock)
{
    const std::vector<double> shape = VoiceBars::panelShape();
    ASSERT_EQ(shape, (std::vector<double> { 0.45, 0.8, 0.6, 1.0, 0.7, 0.9, 0.5 }));
    for (double t : { 0.0, 0.3, 1234.5 })
        for (int n = 0; n < 7; ++n)
            EXPECT_DOUBLE_EQ(VoiceBars::barHeight(0, shape[n], t, n), 3) << t << " " << n;
    EXPECT_DOUBLE_EQ(VoiceBars::barHeight(1, 0.45, 0, 0), 6.8025);
    // The level saturates at 1 / 1.4.
    EXPECT_DOUBLE_EQ(VoiceBars::barHeight(1 / 1.4, 1.0, 2, 3), VoiceBars::barHeight(1, 1.0, 2, 3));
    EXPECT_LT(VoiceBars::barHeight(0.3, 1.0, 2, 3), VoiceBars::barHeight(0.6, 1.0, 2, 3));
    // At the crest of the swing the tallest bar fills the 16-point row.
    const double crest = (M_PI / 2 - 1.7 * 3) / 9;
    EXPECT_NEAR(VoiceBars::barHeight(1, 1.0, crest, 3), 16, 1e-9);

    // Drawn from the shared clock: t counts from 1 January 2001, UTC.
    VirtualClock clock(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    ScopedClock scoped(clock);
    VoiceBars bars(shape);
    bars.setLevel(1);
    EXPECT_DOUBLE_EQ(bars.heights()[0], 6.8025);
    EXPECT_EQ(bars.sizeHint(), QSize(33, 16));
}
