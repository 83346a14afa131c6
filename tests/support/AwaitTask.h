#pragma once

#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace tavelo::test {

// What a task ended with: its value, or the exception it threw.
template <typename T> struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs the event loop until `task` finishes and returns its value or its exception (QCoro's own
// waitFor never returns when the task throws).
template <typename T> TaskOutcome<T> awaitOutcome(QCoro::Task<T>&& task)
{
    auto wrapped = [](QCoro::Task<T> inner) -> QCoro::Task<TaskOutcome<T>> {
        TaskOutcome<T> outcome;
        try {
            outcome.value = co_await inner;
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}

// Starts `task` and returns at its first wait; `*outcome` is set when the task ends (so it stays
// empty while the task waits). `outcome` must outlive the task.
template <typename T> void startInto(QCoro::Task<T>&& task, std::optional<TaskOutcome<T>>* outcome)
{
    [](QCoro::Task<T> inner, std::optional<TaskOutcome<T>>* into) -> QCoro::Task<void> {
        TaskOutcome<T> ended;
        try {
            ended.value = co_await std::move(inner);
        } catch (...) {
            ended.error = std::current_exception();
        }
        *into = ended;
    }(std::move(task), outcome);
}

// Turns the event loop at most `turns` times, until `done` holds; returns `done()`.
inline bool withinTurns(int turns, const std::function<bool()>& done)
{
    for (int turn = 0; turn < turns && !done(); ++turn)
        QCoreApplication::processEvents();
    return done();
}

// Processes events until `done` holds or `timeoutMs` of real time passed; returns `done()`.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    return waitUntil(done, std::chrono::milliseconds(timeoutMs));
}

} // namespace tavelo::test
