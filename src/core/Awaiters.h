#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tavelo {

// Awaits a one-shot callback: `start` is called once with a `done` function, which the callback
// API calls with its result (a script's answer, the end of a load). Answers after the first are
// ignored, and an answer that arrives while `start` is still running resumes without suspending.
// Sleeping is `Clock::sleep`.
template <typename T> class CallbackAwaiter {
public:
    using Done = std::function<void(T)>;
    explicit CallbackAwaiter(std::function<void(Done)> start)
        : start_(std::move(start))
    {
    }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        auto state = state_;
        state->handle = handle;
        start_([state](T value) {
            if (state->value) {
                return;
            }
            state->value.emplace(std::move(value));
            if (state->suspended) {
                state->handle.resume();
            }
        });
        if (state->value) {
            return false;
        }
        state->suspended = true;
        return true;
    }
    T await_resume() { return std::move(*state_->value); }

private:
    struct State {
        std::coroutine_handle<> handle;
        std::optional<T> value;
        bool suspended = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::function<void(Done)> start_;
};

template <> class CallbackAwaiter<void> {
public:
    using Done = std::function<void()>;
    explicit CallbackAwaiter(std::function<void(Done)> start)
        : start_(std::move(start))
    {
    }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        auto state = state_;
        state->handle = handle;
        start_([state] {
            if (state->done) {
                return;
            }
            state->done = true;
            if (state->suspended) {
                state->handle.resume();
            }
        });
        if (state->done) {
            return false;
        }
        state->suspended = true;
        return true;
    }
    void await_resume() const noexcept { }

private:
    struct State {
        std::coroutine_handle<> handle;
        bool done = false;
        bool suspended = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::function<void(Done)> start_;
};

// `co_await awaitCallback<QVariant>([&](auto done) { page->runJavaScript(script, done); })`.
template <typename T = void>
CallbackAwaiter<T> awaitCallback(std::function<void(typename CallbackAwaiter<T>::Done)> start)
{
    return CallbackAwaiter<T>(std::move(start));
}

} // namespace tavelo
