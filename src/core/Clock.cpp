#include "core/Clock.h"

#include <QTimer>

#include <cmath>

namespace tavelo {

namespace {

Clock* installedClock = nullptr;

struct SleepAwaiter {
    Clock& clock;
    double seconds;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        clock.callAfter(seconds, nullptr, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept { }
};

} // namespace

QCoro::Task<void> Clock::sleep(double seconds)
{
    co_await SleepAwaiter { *this, std::max(0.0, seconds) };
}

Clock& Clock::shared()
{
    static SystemClock systemClock;
    return installedClock ? *installedClock : systemClock;
}

void Clock::setShared(Clock* clock)
{
    installedClock = clock;
}

SystemClock::SystemClock()
    : origin_(std::chrono::steady_clock::now())
{
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

double SystemClock::elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

void SystemClock::callAfter(double seconds, QObject* context, std::function<void()> action)
{
    const int ms = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0));
    if (context) {
        QTimer::singleShot(ms, context, std::move(action));
    } else {
        QTimer::singleShot(ms, std::move(action));
    }
}

VirtualClock::VirtualClock(QDateTime start)
    : start_(std::move(start))
{
}

QDateTime VirtualClock::now() const
{
    return start_.addMSecs(static_cast<qint64>(std::llround(elapsed_ * 1000.0)));
}

double VirtualClock::elapsed() const
{
    return elapsed_;
}

void VirtualClock::callAfter(double seconds, QObject* context, std::function<void()> action)
{
    pending_.emplace(
        elapsed_ + std::max(0.0, seconds), Pending { context, context != nullptr, std::move(action) });
}

void VirtualClock::advance(double seconds)
{
    const double end = elapsed_ + std::max(0.0, seconds);
    while (!pending_.empty() && pending_.begin()->first <= end) {
        auto node = pending_.extract(pending_.begin());
        elapsed_ = std::max(elapsed_, node.key());
        Pending& due = node.mapped();
        if (!due.hasContext || due.context) {
            due.action();
        }
    }
    elapsed_ = end;
}

double VirtualClock::nextDeadline() const
{
    return pending_.empty() ? -1.0 : pending_.begin()->first - elapsed_;
}

ScopedClock::ScopedClock(Clock& clock)
    : previous_(&Clock::shared())
{
    Clock::setShared(&clock);
}

ScopedClock::~ScopedClock()
{
    Clock::setShared(previous_);
}

} // namespace tavelo
