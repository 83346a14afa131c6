#include "capture/CaptureGeometry.h"
#include "capture/CursorTracker.h"
#include "capture/RecordingCoordinator.h"
#include "capture/ScreenRecorder.h"
#include "capture/X11ButtonPresses.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelo;

TEST(PixelSize, FollowsTheEvenRule)
{
    struct Case {
        QSizeF points;
        double scale;
        QSize pixels;
    };
    const Case cases[] = {
        { { 801, 601 }, 2.0, { 1602, 1202 } }, // a 2× display
        { { 801.7, 600 }, 1.0, { 800, 600 } },
        { { 1920, 1080 }, 1.0, { 1920, 1080 } },
        { { 1.5, 3.9 }, 1.0, { 2, 2 } }, // under 4 pixels gives 2
        { { 4, 5 }, 1.0, { 4, 4 } },
        { { 0, 0 }, 1.0, { 2, 2 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixelSizeFor(c.points, c.scale), c.pixels) << c.points.width() << "x" << c.points.height();
}

TEST(AreaOnDisplay, RefusesAreasUnderFortyPoints)
{
    const QRectF display(0, 0, 1920, 1080);
    struct Case {
        QRectF area;
        std::optional<QRectF> expected;
    };
    const Case cases[] = {
        { { 100, 100, 801, 601 }, QRectF(100, 100, 801, 601) },
        { { 100, 100, 39, 200 }, std::nullopt },
        { { 100, 100, 200, 39 }, std::nullopt },
        { { 100, 100, 40, 40 }, QRectF(100, 100, 40, 40) },
        // Mostly off the display: only 30 points remain inside.
        { { 1890, 100, 300, 300 }, std::nullopt },
        { { -270, 100, 300, 300 }, std::nullopt },
        { { -260, 100, 300, 300 }, QRectF(0, 100, 40, 300) },
        { { -100, -100, 300, 300 }, QRectF(0, 0, 200, 200) },
        { { 3000, 100, 300, 300 }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(areaOnDisplay(c.area, display), c.expected) << c.area.x() << "," << c.area.y();
}

TEST(CursorTrack, StopMovesTimesAndDropsWhatFallsOutside)
{
    CursorTracker::Track raw;
    raw.samples = { { 99.9, 0.5, 0.5 }, { 100.0, -3, 0.2 }, { 105, 0.4, 5 }, { 125, 0.1, 0.1 } };
    raw.clicks = { { 99.99, 0.5, 0.5 }, { 100.5, 0.3, 0.3 }, { 119.19, 0.2, 0.2 }, { 119.2, 0.9, 0.9 },
        { 119.9, 1, 1 } };
    const CursorTracker::Track track = CursorTracker::trimmed(raw, 100.0, 20.0);
    const std::vector<CursorSample> samples { { 0, -1, 0.2 }, { 5, 0.4, 2 }, { 25, 0.1, 0.1 } };
    EXPECT_EQ(track.samples, samples);
    ASSERT_EQ(track.clicks.size(), 2u);
    EXPECT_NEAR(track.clicks[0].t, 0.5, 1e-9);
    EXPECT_NEAR(track.clicks[1].t, 19.19, 1e-9); // clicks up to, not including, 19.2 s
}

TEST(CursorTrack, NormalisesToTheRectangle)
{
    EXPECT_EQ(CursorTracker::normalised({ 150, 300 }, { 100, 100, 200, 400 }), QPointF(0.25, 0.5));
    // A rectangle under one point wide divides by 1.
    EXPECT_EQ(CursorTracker::normalised({ 10.5, 0 }, { 10, 0, 0.5, 10 }), QPointF(0.5, 0));
}

TEST(CursorTrack, APressIsPlacedOnTheTakesClockByTheServersTime)
{
    const struct {
        std::uint32_t time, reference;
        double expected;
    } cases[] = {
        { 1500, 1000, 100.5 }, // half a second after the reference
        { 1000, 1500, 99.5 }, // before it
        { 20, 0xFFFFFFF0u, 100.036 }, // across the wrap of the server's 32-bit clock
        { 0xFFFFFFF0u, 20, 99.964 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(X11ButtonPresses::hostTimeOf(c.time, c.reference, 100.0), c.expected, 1e-9) << c.time;
}

TEST(PanelLevel, RisesFastAndFallsSlowly)
{
    double level = 0;
    const double rising[] = { 0.3, 0.42, 0.468 };
    for (double expected : rising) {
        level = RecordingCoordinator::easedLevel(level, 0.5);
        EXPECT_NEAR(level, expected, 1e-9);
    }
    level = 0.5;
    const double falling[] = { 0.375, 0.28125 };
    for (double expected : falling) {
        level = RecordingCoordinator::easedLevel(level, 0);
        EXPECT_NEAR(level, expected, 1e-9);
    }
}

TEST(MicrophoneLevel, IsRmsTimesSevenCappedAtOne)
{
    std::vector<std::int16_t> square(480);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = i % 2 ? 32767 : -32768;
    EXPECT_NEAR(ScreenRecorder::levelOf(square.data(), square.size()), 1.0, 1e-6);
    std::vector<std::int16_t> quiet(480, std::int16_t(0.05 * 32768));
    EXPECT_NEAR(ScreenRecorder::levelOf(quiet.data(), quiet.size()), 0.35, 1e-3);
    EXPECT_EQ(ScreenRecorder::levelOf(quiet.data(), 0), 0.0f);
}

TEST(TakeFolder, IsNamedAfterTheStartAndNeverReused)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("Movies/Tavelo"); // created with its parents
    const QDateTime start(QDate(2025, 3, 7), QTime(14, 5, 9));
    QString error;
    const QString first = RecordingCoordinator::createTakeFolder(root, start, &error);
    EXPECT_EQ(first, root + "/Recording 2025-03-07 14.05.09");
    QFile marker(first + "/screen.mov");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("earlier take");
    marker.close();
    // Same second (or a clock set back): a new folder beside it, the old one untouched.
    EXPECT_EQ(RecordingCoordinator::createTakeFolder(root, start, &error),
        root + "/Recording 2025-03-07 14.05.09 2");
    EXPECT_EQ(RecordingCoordinator::createTakeFolder(root, start, &error),
        root + "/Recording 2025-03-07 14.05.09 3");
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), "earlier take");
    EXPECT_EQ(QDir(first).entryList(QDir::Files), QStringList { "screen.mov" });
}

TEST(TakeFolder, ReportsARootThatCannotBeMade)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QString error;
    EXPECT_TRUE(RecordingCoordinator::createTakeFolder(
        dir.filePath("plain/Tavelo"), QDateTime::currentDateTime(), &error)
                    .isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(ScreenRecorder, MomentsOfATakeAreSaidAsOnAClock)
{
    const std::vector<std::pair<double, QString>> cases { { 0, "0:00" }, { 1.9, "0:01" }, { 151, "2:31" },
        { 3599.5, "59:59" }, { 3751, "1:02:31" }, { -5, "0:00" }, { std::nan(""), "0:00" } };
    for (const auto& [seconds, said] : cases)
        EXPECT_EQ(ScreenRecorder::takeClock(seconds), said) << seconds;
}

// Fault: once a recorded window was resized, its picture was fitted into the take's first size but
// the pointer was measured against the new window, a quarter of the frame off.
TEST(CaptureGeometry, APointerOverAResizedWindowGoesThroughThePicturesFit)
{
    struct Case {
        QRectF window; // now, in root coordinates
        QPointF pointer; // root
        QRect placed; // of the picture in the 400 × 300 take
        QPointF inTake;
    };
    const std::vector<Case> cases {
        // Unchanged, and one pixel wider (dropped for the encoder): as it is.
        { { 100, 100, 400, 300 }, { 200, 250 }, { 0, 0, 400, 300 }, { 0.25, 0.5 } },
        { { 100, 100, 401, 300 }, { 200, 250 }, { 0, 0, 401, 300 }, { 0.25, 0.5 } },
        // Half as wide: centred between black bars.
        { { 100, 100, 200, 300 }, { 160, 250 }, { 100, 0, 200, 300 }, { 0.4, 0.5 } },
        // Twice as large, moved: scaled down, the same aspect.
        { { 0, 0, 800, 600 }, { 200, 450 }, { 0, 0, 400, 300 }, { 0.25, 0.75 } },
        // Wider: bars above and below.
        { { 0, 0, 800, 300 }, { 400, 150 }, { 0, 75, 400, 150 }, { 0.5, 0.5 } },
        // The pointer beside the window stays beside the picture.
        { { 100, 100, 200, 300 }, { 50, 100 }, { 100, 0, 200, 300 }, { 0.125, 0 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fittedPictureRect(c.window.size().toSize(), QSize(400, 300)), c.placed) << c.window.width();
        const QPointF p = pointInFittedTake(c.pointer, c.window, QSize(400, 300));
        EXPECT_NEAR(p.x(), c.inTake.x(), 1e-9) << c.window.width();
        EXPECT_NEAR(p.y(), c.inTake.y(), 1e-9) << c.window.width();
    }
}
