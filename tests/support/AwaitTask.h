#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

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

// Processes events until `done` holds or `timeoutMs` of real time passed; returns `done()`.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

} // namespace tavelo::test
