#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <map>

namespace tavelo {

// Every wait of the application (sleeps, polls, time-outs) goes through one Clock, so that tests
// can run them on virtual time. Recording time stamps do not: they use std::chrono::steady_clock.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time (UTC).
    virtual QDateTime now() const = 0;
    // Monotonic seconds since an arbitrary origin.
    virtual double elapsed() const = 0;
    // Calls `action` on the GUI thread after `seconds`; dropped when `context` is destroyed first
    // (a null context keeps it). There is no cancelling: callers check their own state.
    virtual void callAfter(double seconds, QObject* context, std::function<void()> action) = 0;

    // Resumes the awaiting coroutine after `seconds` (at once for 0 or less, via the event loop).
    QCoro::Task<void> sleep(double seconds);

    // The process-wide clock: the system clock unless a test installed another.
    static Clock& shared();
    static void setShared(Clock* clock);
};

class SystemClock final : public Clock {
public:
    SystemClock();
    QDateTime now() const override;
    double elapsed() const override;
    void callAfter(double seconds, QObject* context, std::function<void()> action) override;

private:
    std::chrono::steady_clock::time_point origin_;
};

// Time stands still until a test advances it; callbacks then fire in deadline order, each seeing
// `elapsed()` equal to its own deadline.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override;
    double elapsed() const override;
    void callAfter(double seconds, QObject* context, std::function<void()> action) override;

    // Moves time forward by `seconds`, firing every callback that falls due (including those
    // scheduled by callbacks within the window).
    void advance(double seconds);
    // Seconds until the next pending callback, or a negative number when none is pending.
    double nextDeadline() const;
    int pendingCount() const { return static_cast<int>(pending_.size()); }

private:
    struct Pending {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> action;
    };
    QDateTime start_;
    double elapsed_ = 0;
    std::multimap<double, Pending> pending_;
};

// Installs a clock as the shared one for the life of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

} // namespace tavelo
