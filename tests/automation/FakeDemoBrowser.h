#pragma once

#include "automation/AbstractDemoBrowser.h"
#include "core/Awaiters.h"
#include "core/Clock.h"

#include "QtPrinters.h"

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace tavelo::test {

// An AbstractDemoBrowser without a page: each script call is recorded (name, JSON arguments, world and
// the clock's time) and answered by `answer`; loads are recorded and end when a test says so.
class FakeDemoBrowser final : public AbstractDemoBrowser {
public:
    struct Call {
        QString name;
        QString arguments; // as written into the script text, e.g. 12,"é"
        ScriptWorld world;
        double at;
    };
    std::function<QVariant(const Call&)> answer = [](const Call&) { return QVariant(); };
    QList<Call> calls;
    // Answer from the event loop, as a real page does, instead of at once.
    bool answerLater = false;
    QList<QUrl> loads;
    QImage view;

    QCoro::Task<QVariant> runScript(QString script, ScriptWorld world) override
    {
        static const QRegularExpression name(QStringLiteral("^/\\* (\\w+) \\*/"));
        static const QRegularExpression arguments(
            QStringLiteral("\\)\\((.*)\\);\\n\\}\\)\\(\\)$"), QRegularExpression::DotMatchesEverythingOption);
        Call call { name.match(script).captured(1), arguments.match(script).captured(1), world,
            Clock::shared().elapsed() };
        calls.append(call);
        if (!answerLater) {
            co_return answer(call);
        }
        const QVariant value = answer(call);
        auto later = awaitCallback<QVariant>([value](std::function<void(QVariant)> done) {
            QTimer::singleShot(0, [done, value] { done(value); });
        });
        co_return co_await later;
    }
    QImage snapshot() override { return view; }
    QUrl url() const override { return QUrl(QStringLiteral("http://fake.test/page")); }
    bool isLoading() const override { return false; }
    WId windowId() const override { return 0; }
    void setWatching(bool watching) override { watching_ = watching; }

    QStringList names() const
    {
        QStringList result;
        for (const Call& call : calls)
            result.append(call.name);
        return result;
    }

protected:
    void startLoad(const QUrl& url) override { loads.append(url); }
};

// Awaits `task` into `result` (free functions: a coroutine lambda's captures would dangle).
template <typename T> QCoro::Task<void> captureResult(QCoro::Task<T> task, std::optional<T>* result)
{
    result->emplace(co_await std::move(task));
}

inline QCoro::Task<void> captureResult(QCoro::Task<void> task, std::optional<bool>* result)
{
    co_await std::move(task);
    result->emplace(true);
}

// Runs a task to its end on virtual time: fires the clock's callbacks one deadline at a time.
template <typename T> T runOnVirtualTime(VirtualClock& clock, QCoro::Task<T> task)
{
    std::optional<T> result;
    auto running = captureResult(std::move(task), &result);
    while (!result && clock.pendingCount() > 0) {
        clock.advance(clock.nextDeadline());
    }
    if (!result) {
        ADD_FAILURE() << "the task did not finish";
        return T {};
    }
    return std::move(*result);
}

inline void runOnVirtualTime(VirtualClock& clock, QCoro::Task<void> task)
{
    std::optional<bool> done;
    auto running = captureResult(std::move(task), &done);
    while (!done && clock.pendingCount() > 0) {
        clock.advance(clock.nextDeadline());
    }
    EXPECT_TRUE(done) << "the task did not finish";
}

} // namespace tavelo::test
