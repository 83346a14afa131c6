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

// Awaits a call that may never come: `start` is called once with a `done` function, which the
// callback API calls when its work ends. The wait ends with true when `done` is called, and with
// false when every copy of `done` is destroyed uncalled: the object that was to call it went away
// (a reply deleted before it finished, a queued call discarded with the application). So a
// coroutine waiting on something that ends without a word is resumed rather than left suspended
// for ever with everything its frame holds.
class CallOrDropAwaiter {
public:
    using Done = std::function<void()>;
    explicit CallOrDropAwaiter(std::function<void(Done)> start)
        : start_(std::move(start))
    {
    }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        state_->handle = handle;
        {
            auto token = std::make_shared<Token>(state_);
            start_([token] { token->state->end(true); });
        }
        // Called or dropped while starting: go on without suspending.
        if (state_->ended) return false;
        state_->suspended = true;
        return true;
    }
    bool await_resume() const noexcept { return state_->called; }

private:
    struct State {
        std::coroutine_handle<> handle;
        bool ended = false;
        bool called = false;
        bool suspended = false;

        void end(bool wasCalled)
        {
            if (ended) return;
            ended = true;
            called = wasCalled;
            if (suspended) handle.resume();
        }
    };
    // Shared by every copy of `done`; the last copy to go ends the wait if nothing called it.
    struct Token {
        explicit Token(std::shared_ptr<State> s)
            : state(std::move(s))
        {
        }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { state->end(false); }
        std::shared_ptr<State> state;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::function<void(Done)> start_;
};

// `if (!co_await awaitCallOrDrop([&](auto done) { connect(job, &Job::finished, job, done); }))`
// the job was deleted before it finished.
inline CallOrDropAwaiter awaitCallOrDrop(std::function<void(CallOrDropAwaiter::Done)> start)
{
    return CallOrDropAwaiter(std::move(start));
}

// `co_await awaitCallback<QVariant>([&](auto done) { page->runJavaScript(script, done); })`.
template <typename T = void>
CallbackAwaiter<T> awaitCallback(std::function<void(typename CallbackAwaiter<T>::Done)> start)
{
    return CallbackAwaiter<T>(std::move(start));
}

} // namespace tavelo
