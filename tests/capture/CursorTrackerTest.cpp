#include "capture/CursorTracker.h"
#include "capture/HostTime.h"
#include "capture/X11TestSupport.h"

#include <gtest/gtest.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

CursorTracker::Track stopAll(CursorTracker& tracker)
{
    // From the start of the process's clock, with no end trimming.
    return tracker.stop(0, hostTime() + 100);
}

} // namespace

TEST(CursorTracker, CountsNewPressesInsideTheRectangle)
{
    // Each state is held long enough for the sampling thread (125 a second) to see it even when a
    // busy machine (or a sanitizer) holds it back for a while.
    constexpr double kStep = 0.2;
    movePointer({ 50, 50 });
    CursorTracker tracker;
    tracker.start(std::nullopt, QRectF(100, 100, 400, 300));
    runFor(0.3);
    // Pressed outside and dragged in: no click.
    setLeftButton(true);
    runFor(kStep);
    movePointer({ 200, 200 });
    runFor(kStep);
    setLeftButton(false);
    runFor(kStep);
    // Held for a while: one click.
    movePointer({ 300, 250 });
    setLeftButton(true);
    runFor(0.2);
    setLeftButton(false);
    runFor(kStep);
    // Pressed again: a second one.
    clickAt({ 300, 250 }, kStep);
    runFor(kStep);
    // On the left edge: still inside.
    clickAt({ 100, 160 }, kStep);
    runFor(kStep);
    movePointer({ 0, 0 });
    runFor(kStep);
    const CursorTracker::Track track = stopAll(tracker);

    ASSERT_EQ(track.clicks.size(), 3u);
    EXPECT_EQ(QPointF(track.clicks[0].x, track.clicks[0].y), QPointF(0.5, 0.5));
    EXPECT_EQ(QPointF(track.clicks[1].x, track.clicks[1].y), QPointF(0.5, 0.5));
    EXPECT_EQ(QPointF(track.clicks[2].x, track.clicks[2].y), QPointF(0.0, 0.2));
    // 125 samples a second; outside the rectangle, positions run past 0…1.
    ASSERT_GT(track.samples.size(), 50u);
    EXPECT_EQ(QPointF(track.samples.front().x, track.samples.front().y), QPointF(-0.125, -50.0 / 300));
    EXPECT_EQ(QPointF(track.samples.back().x, track.samples.back().y), QPointF(-0.25, -1.0 / 3));
}

TEST(CursorTracker, FollowsAMovedWindow)
{
    HelperWindow window(QRect(100, 100, 400, 300), QColor(50, 50, 50));
    CursorTracker tracker;
    movePointer({ 300, 250 });
    tracker.start(window.id(), QRectF(100, 100, 400, 300));
    runFor(0.3);
    window.setGeometry(QRect(600, 400, 400, 300));
    movePointer({ 800, 550 });
    runFor(0.5); // at most 30 ticks until the new place is read
    const CursorTracker::Track track = stopAll(tracker);
    ASSERT_FALSE(track.samples.empty());
    EXPECT_EQ(QPointF(track.samples.front().x, track.samples.front().y), QPointF(0.5, 0.5));
    EXPECT_EQ(QPointF(track.samples.back().x, track.samples.back().y), QPointF(0.5, 0.5));
}
