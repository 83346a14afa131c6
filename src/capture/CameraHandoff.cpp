/*
 * Keeps one atomic, process-wide count of held cameras; every hold needs its release, or
 * waitUntilReleased polls until its limit.
 */
#include "capture/CameraHandoff.h"

#include "core/Clock.h"

#include <atomic>

namespace tavelo::cameraHandoff {

namespace {

constexpr double kPollInterval = 0.02;

std::atomic<int> held { 0 };

} // namespace

void hold()
{
    ++held;
}

void release()
{
    --held;
}

int heldCount()
{
    return held.load();
}

QCoro::Task<bool> waitUntilReleased(double limit)
{
    const double deadline = Clock::shared().elapsed() + limit;
    // The count is tested before the deadline, so a limit of 0 still gives true when nothing is
    // held.
    while (heldCount() > 0) {
        if (Clock::shared().elapsed() >= deadline) co_return false;
        co_await Clock::shared().sleep(kPollInterval);
    }
    co_return true;
}

} // namespace tavelo::cameraHandoff
