#include "core/Awaiters.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace tavelo;

namespace {

// What the waiting coroutine saw; empty while it is still suspended.
struct Wait {
    std::optional<bool> called;
};

QCoro::Task<void> waitOn(Wait* wait, std::function<void(CallOrDropAwaiter::Done)> start)
{
    auto awaiter = awaitCallOrDrop(std::move(start));
    wait->called = co_await std::move(awaiter);
}

} // namespace

TEST(CallOrDropAwaiter, EndsWhenCalledOrWhenEveryCopyOfDoneIsDropped)
{
    struct Case {
        const char* name;
        bool callLater; // otherwise every kept copy is dropped later
        bool answerWhileStarting; // call (or drop) inside `start`
    };
    for (const Case& c : {
             Case { "called later", true, false },
             Case { "dropped later", false, false },
             Case { "called while starting", true, true },
             Case { "dropped while starting", false, true },
         }) {
        Wait wait;
        std::vector<CallOrDropAwaiter::Done> kept;
        waitOn(&wait, [&](CallOrDropAwaiter::Done done) {
            if (c.answerWhileStarting) {
                if (c.callLater) done();
                return;
            }
            // Two copies: the wait ends only with the last.
            kept = { done, done };
        });
        if (!c.answerWhileStarting) {
            EXPECT_FALSE(wait.called) << c.name;
            if (c.callLater) {
                kept.front()();
                kept.front()(); // answers after the first are ignored
            } else {
                kept.pop_back();
                EXPECT_FALSE(wait.called) << c.name;
            }
            kept.clear();
        }
        ASSERT_TRUE(wait.called) << c.name;
        EXPECT_EQ(*wait.called, c.callLater) << c.name;
    }
}
