#include "PipeWireTestSupport.h"

#include "capture/CaptureTestSupport.h"
#include "capture/FakeScreenCastPortal.h"
#include "capture/MovieProbe.h"
#include "capture/PortalScreenCast.h"
#include "project/RecordingMeta.h"
#include "support/TemporarySettings.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace tavelo {
namespace {

using test::FakeScreenCastPortal;
using test::PipeWireProducer;
using test::PipeWireServer;
using test::PrivateBus;

[[maybe_unused]] ::testing::Environment* const settings = test::useTemporarySettings();

constexpr QSize kMonitor(320, 240);

QImage filled(QColor colour)
{
    QImage image(kMonitor, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Takes through the application's own coordinator on a Wayland session: a fake portal on a bus of
// the test's own answers the chooser and hands out a connection to a real PipeWire server, where
// a source node plays the desktop's monitor.
class WaylandTakeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus_ = std::make_unique<PrivateBus>();
        server_ = std::make_unique<PipeWireServer>();
    }
    static void TearDownTestSuite()
    {
        server_.reset();
        bus_.reset();
    }

    void SetUp() override
    {
        if (!server_->problem().isEmpty())
            GTEST_SKIP() << "no PipeWire server for these tests: " << server_->problem().toStdString();
        ASSERT_TRUE(bus_->isUp()) << "dbus-daemon did not start";
        prepare(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    // A new desktop: its portal, on connections named after `name`, and its monitor.
    void prepare(const QString& name)
    {
        portal_.reset();
        portal_ = std::make_unique<FakeScreenCastPortal>(bus_->connect(name + QStringLiteral("-portal")));
        producer_ = std::make_unique<PipeWireProducer>(*server_, PortalPixelFormat::bgrx, kMonitor);
        portal_->node = producer_->node();
        portal_->monitorSize = kMonitor;
        portal_->pipeWireConnection = [] { return server_->connect(); };
        environment_.backend = CaptureBackend::wayland;
        environment_.portalBus = bus_->connect(name + QStringLiteral("-client"));
        environment_.projectsRoot = root_.path();
    }

    // Keeps the desktop's picture and pointer coming (as it repeats them while the screen
    // changes) until `done`.
    template <typename Done> bool showUntil(QColor colour, QPoint pointer, Done done)
    {
        QDeadlineTimer deadline(10000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            // Until a reader is linked, the portal's exchange goes on through the event loop.
            const std::optional<QPoint> cursorData = pointerAsData_ ? std::optional(pointer) : std::nullopt;
            if (producer_->isStreaming() && !producer_->send({ filled(colour), {}, cursorData, 0, false }))
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    std::optional<RecordingError> start(RecordingCoordinator& coordinator, CaptureSource source)
    {
        // The first picture reaches the recorder while the portal's session starts.
        std::optional<RecordingError> error;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await coordinator.start(source, std::nullopt, std::nullopt, false);
            } catch (const RecordingError& e) {
                error = e;
            }
            done = true;
        };
        auto task = run();
        showUntil(QColor(200, 30, 30), QPoint(80, 60), [&] { return done; });
        return error;
    }

    static inline std::unique_ptr<PrivateBus> bus_;
    static inline std::unique_ptr<PipeWireServer> server_;
    std::unique_ptr<FakeScreenCastPortal> portal_;
    std::unique_ptr<PipeWireProducer> producer_;
    QTemporaryDir root_;
    CaptureEnvironment environment_;
    bool pointerAsData_ = true; // the desktop's pictures carry cursor data
};

TEST_F(WaylandTakeTest, ADisplayTakeIsAProjectWithThePointerOfTheCursorDataAndNoClicks)
{
    RecordingCoordinator coordinator(environment_);
    const auto error = start(coordinator, CaptureSource::display());
    ASSERT_FALSE(error) << error->message().toStdString();
    ASSERT_TRUE(coordinator.isRecording());
    EXPECT_EQ(portal_->choosersShown, 1);
    EXPECT_EQ(portal_->selectOptions.value(QStringLiteral("cursor_mode")).toUInt(), 4u);
    // The pointer moves to the middle, then to the right edge.
    int seen = 0;
    ASSERT_TRUE(showUntil(QColor(20, 40, 220), QPoint(160, 120), [&] { return ++seen > 40; }));
    ASSERT_TRUE(showUntil(QColor(20, 40, 220), QPoint(320, 120), [&] { return ++seen > 80; }));
    const RecordingResult result = test::stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    const RecordingMeta& meta = result.project->meta;
    EXPECT_EQ(meta.pixelWidth, kMonitor.width());
    EXPECT_EQ(meta.pixelHeight, kMonitor.height());
    EXPECT_TRUE(meta.clicks.empty());
    EXPECT_FALSE(meta.cursorInPicture);
    ASSERT_FALSE(meta.cursor.empty());
    std::vector<QPointF> positions;
    for (const CursorSample& sample : meta.cursor) {
        EXPECT_GE(sample.t, 0);
        if (positions.empty() || positions.back() != QPointF(sample.x, sample.y))
            positions.emplace_back(sample.x, sample.y);
    }
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), QPointF(1, 0.5)) << positions.back().x() << "," << positions.back().y();
    EXPECT_NE(std::find(positions.begin(), positions.end(), QPointF(0.5, 0.5)), positions.end());
    EXPECT_TRUE(test::waitUntil([&] { return portal_->sessionClosedByClient; }));

    // The next display take replays the choice without the chooser.
    RecordingCoordinator again(environment_);
    ASSERT_FALSE(start(again, CaptureSource::display()));
    EXPECT_EQ(portal_->choosersShown, 1);
    EXPECT_TRUE(test::stopTake(again).project);
}

// A desktop without cursor data (wlroots) draws the pointer into the picture: the take has no
// pointer track, and says why.
TEST_F(WaylandTakeTest, WithoutCursorDataThePointerIsInThePictureAndTheTakeSaysSo)
{
    portal_->cursorModes = 3;
    pointerAsData_ = false;
    RecordingCoordinator coordinator(environment_);
    const auto error = start(coordinator, CaptureSource::display());
    ASSERT_FALSE(error) << error->message().toStdString();
    EXPECT_EQ(portal_->selectOptions.value(QStringLiteral("cursor_mode")).toUInt(), 2u);
    int seen = 0;
    ASSERT_TRUE(showUntil(QColor(20, 40, 220), QPoint(160, 120), [&] { return ++seen > 30; }));
    const RecordingResult result = test::stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    EXPECT_TRUE(result.project->meta.cursorInPicture);
    EXPECT_TRUE(result.project->meta.cursor.empty());
    const auto listed = listProjects(root_.path());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].meta.cursorInPicture);
}

TEST_F(WaylandTakeTest, AnAreaIsTheMonitorsStreamCroppedToIt)
{
    RecordingCoordinator coordinator(environment_);
    const auto error = start(coordinator, CaptureSource::ofArea(QRectF(160, 120, 160, 120)));
    ASSERT_FALSE(error) << error->message().toStdString();
    int seen = 0;
    ASSERT_TRUE(showUntil(QColor(200, 30, 30), QPoint(240, 180), [&] { return ++seen > 40; }));
    const RecordingResult result = test::stopTake(coordinator);
    ASSERT_TRUE(result.project) << result.error.toStdString();
    EXPECT_EQ(result.project->meta.pixelWidth, 160);
    EXPECT_EQ(result.project->meta.pixelHeight, 120);
    ASSERT_FALSE(result.project->meta.cursor.empty());
    EXPECT_EQ(QPointF(result.project->meta.cursor.back().x, result.project->meta.cursor.back().y),
        QPointF(0.5, 0.5));
}

TEST_F(WaylandTakeTest, ACancelledChooserEndsTheStartQuietlyWithoutAFolder)
{
    portal_->chooser = FakeScreenCastPortal::Chooser::cancel;
    RecordingCoordinator coordinator(environment_);
    EXPECT_FALSE(start(coordinator, CaptureSource::display()));
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_TRUE(test::entriesOf(root_.path()).isEmpty());
}

TEST_F(WaylandTakeTest, AStreamThatGivesNoPictureFailsTheStartWithoutAFolder)
{
    portal_->node = 999999;
    RecordingCoordinator coordinator(environment_);
    const auto error = start(coordinator, CaptureSource::display());
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message().isEmpty());
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_TRUE(test::entriesOf(root_.path()).isEmpty());
}

TEST_F(WaylandTakeTest, ADesktopThatDoesNotAnswerFailsTheStartWithoutAFolder)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        const char* unanswered; // the call the portal hangs in
        FakeScreenCastPortal::Chooser chooser;
    };
    const Case cases[] = {
        { "no session", "CreateSession", FakeScreenCastPortal::Chooser::share },
        { "no PipeWire connection", "OpenPipeWireRemote", FakeScreenCastPortal::Chooser::share },
        { "chooser left up", "", FakeScreenCastPortal::Chooser::silent },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(QString::fromUtf8(c.name));
        portal_->unanswered = QString::fromUtf8(c.unanswered);
        portal_->chooser = c.chooser;
        environment_.portalLimits = { 300ms, 600ms };
        RecordingCoordinator coordinator(environment_);
        const auto error = start(coordinator, CaptureSource::display());
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->message().contains(QStringLiteral("within"))) << error->message().toStdString();
        EXPECT_FALSE(coordinator.isRecording());
        EXPECT_TRUE(test::entriesOf(root_.path()).isEmpty());
    }
}

TEST_F(WaylandTakeTest, TheDesktopsStopSharingEndsTheTakeAsStopDoesKeepingIt)
{
    struct Case {
        const char* name;
        bool sessionClosed; // the portal's session, else the PipeWire stream alone
    };
    for (const Case c : { Case { "session closed", true }, Case { "stream ended", false } }) {
        SCOPED_TRACE(c.name);
        prepare(QString::fromUtf8(c.name));
        RecordingCoordinator coordinator(environment_);
        QSignalSpy interrupted(&coordinator, &RecordingCoordinator::interrupted);
        ASSERT_FALSE(start(coordinator, CaptureSource::display()));
        int seen = 0;
        ASSERT_TRUE(showUntil(QColor(30, 160, 40), QPoint(10, 10), [&] { return ++seen > 30; }));
        if (c.sessionClosed)
            portal_->endSession();
        else
            producer_->end();
        ASSERT_TRUE(test::waitUntil([&] { return interrupted.count() == 1; }));
        const auto result = interrupted.at(0).at(0).value<RecordingResult>();
        ASSERT_TRUE(result.project);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_FALSE(coordinator.isRecording());
        EXPECT_GT(result.project->meta.duration, 0);
    }
}

} // namespace
} // namespace tavelo
