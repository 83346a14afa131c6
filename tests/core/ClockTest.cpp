/*
 * Checks the clock that tests drive by hand: time moves when advance() is called, and due
 * callbacks and sleeping coroutines run inside that call. The last test covers swapping the shared
 * clock for a scope.
 */
#include "core/Clock.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <vector>

using namespace tavelo;

TEST(VirtualClock, FiresCallbacksInDeadlineOrderAtTheirOwnTime)
{
    VirtualClock clock;
    std::vector<std::pair<int, double>> fired;
    // Registered first but due last. The advance to 1.6 runs the callback at 0.5 and the one it
    // schedules for 0.5 + 1.0 = 1.5; this one waits for the advance to 2.6 and still sees 2.0.
    clock.callAfter(2.0, nullptr, [&] { fired.emplace_back(2, clock.elapsed()); });
    clock.callAfter(0.5, nullptr, [&] {
        fired.emplace_back(1, clock.elapsed());
        // Scheduled from a callback, due inside the same advance.
        clock.callAfter(1.0, nullptr, [&] { fired.emplace_back(3, clock.elapsed()); });
    });
    clock.advance(1.6);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(1, 0.5));
    EXPECT_EQ(fired[1], std::make_pair(3, 1.5));
    EXPECT_DOUBLE_EQ(clock.elapsed(), 1.6);
    clock.advance(1.0);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2], std::make_pair(2, 2.0));
}

TEST(VirtualClock, DropsCallbacksWhoseContextIsGone)
{
    VirtualClock clock;
    int calls = 0;
    auto* context = new QObject;
    clock.callAfter(1.0, context, [&] { ++calls; });
    // Deleted before the deadline: the callback must neither run nor stay counted as pending.
    delete context;
    clock.advance(2.0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(VirtualClock, SleepResumesOnlyWhenTimeReachesIt)
{
    VirtualClock clock;
    bool done = false;
    // The lambda must outlive its coroutine, which reaches the captures through it.
    auto sleeper = [&]() -> QCoro::Task<void> {
        co_await clock.sleep(15.0);
        done = true;
    };
    // The coroutine runs up to its co_await straight away, so the sleep is registered at time 0.
    auto task = sleeper();
    clock.advance(14.9);
    EXPECT_FALSE(done);
    clock.advance(0.1);
    EXPECT_TRUE(done);
}

TEST(VirtualClock, NowFollowsElapsedTime)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    VirtualClock clock(start);
    clock.advance(90.5);
    // 90.5 s must arrive as 90500 ms, so the fraction is kept.
    EXPECT_EQ(clock.now(), start.addMSecs(90500));
}

TEST(SharedClock, ScopedClockInstallsAndRestores)
{
    VirtualClock virtualClock;
    Clock* before = &Clock::shared();
    {
        ScopedClock scope(virtualClock);
        EXPECT_EQ(&Clock::shared(), &virtualClock);
    }
    EXPECT_EQ(&Clock::shared(), before);
}
