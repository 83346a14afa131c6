#pragma once

#include "automation/DemoPlanner.h"
#include "automation/PlannerFailure.h"
#include "automation/QtPrinters.h"
#include "core/Clock.h"
#include "support/AwaitTask.h"
#include "support/FakePlannerServer.h"

#include <gtest/gtest.h>

namespace tavelo::test {

// A fake service on loopback and a virtual clock for the planners' time-outs.
class PlannerTestFixture : public ::testing::Test {
protected:
    // The reply text, or the message of the failure prefixed with its kind.
    static QString outcomeText(const TaskOutcome<QString>& outcome)
    {
        if (outcome.value) return *outcome.value;
        const std::optional<PlannerFailure> failure = PlannerFailure::from(outcome.error);
        if (!failure) return QStringLiteral("<unexpected exception>");
        return (failure->transportError() ? QStringLiteral("transport: ") : QStringLiteral("error: "))
            + failure->message();
    }

    static std::optional<PlannerFailure> failureOf(const TaskOutcome<QString>& outcome)
    {
        return PlannerFailure::from(outcome.error);
    }

    TaskOutcome<QString> ask(
        DemoPlanner& planner, std::optional<QByteArray> screenshot = std::nullopt, int maxTokens = 5)
    {
        return awaitOutcome(planner.complete(QStringLiteral("You plan demos."),
            QStringLiteral("Show pricing"), std::move(screenshot), maxTokens));
    }

    // Starts a call against a silent service and checks that it ends with the time-out exactly
    // when `seconds` of virtual time have passed.
    void expectTimeoutAfter(QCoro::Task<QString> call, int requestsBefore, double seconds)
    {
        ASSERT_TRUE(spinUntil([&] { return server.http().requestCount() > requestsBefore; }));
        clock.advance(seconds - 0.5);
        spinUntil([&] { return call.isReady(); }, 100);
        EXPECT_FALSE(call.isReady()) << "ended before its time-out";
        clock.advance(0.5);
        const TaskOutcome<QString> outcome = awaitOutcome(std::move(call));
        const std::optional<PlannerFailure> failure = failureOf(outcome);
        ASSERT_TRUE(failure && failure->transportError()) << outcomeText(outcome).toStdString();
        EXPECT_EQ(failure->transportError()->kind(), TransportError::Kind::timedOut);
        EXPECT_EQ(failure->message(),
            QStringLiteral("Couldn't reach the AI at ") + server.host().authority()
                + QStringLiteral(": The request timed out."))
            << failure->message().toStdString();
    }

    // `response` with a body announced `missing` bytes longer than it is: every byte of it is
    // sent, then the connection drops, as when a server goes away mid-answer.
    static HttpResponse cutOff(HttpResponse response, qint64 missing = 40)
    {
        response.dropAfterBytes = response.body.size();
        response.body += QByteArray(missing, ' ');
        return response;
    }

    VirtualClock clock;
    ScopedClock scopedClock { clock };
    FakePlannerServer server;
};

} // namespace tavelo::test
