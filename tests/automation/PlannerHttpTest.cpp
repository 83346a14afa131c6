#include "PlannerTestFixture.h"

#include "net/HttpExchange.h"
#include "support/ScriptedPlanner.h"

#include <QFile>
#include <QTemporaryDir>

using namespace tavelo;
using namespace tavelo::test;

class PlannerHttpTest : public PlannerTestFixture {
protected:
    TaskOutcome<HttpAnswer> get(const QUrl& url)
    {
        return awaitOutcome(exchangeHttp(QNetworkRequest(url), "GET", {}, 5));
    }
};

TEST_F(PlannerHttpTest, AnAnswerWithAStatusIsAnAnswerAndOneWithoutIsStatusZero)
{
    server.answer("/api/tags", { HttpResponse::text(503, "busy") });
    const TaskOutcome<HttpAnswer> busy = get(server.host().resolved(QUrl("/api/tags")));
    ASSERT_TRUE(busy.value);
    EXPECT_EQ(busy.value->status, 503);
    EXPECT_EQ(busy.value->body, QByteArray("busy"));

    QTemporaryDir dir;
    QFile file(dir.filePath("answer.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"models\":[]}");
    file.close();
    const TaskOutcome<HttpAnswer> local = get(QUrl::fromLocalFile(file.fileName()));
    ASSERT_TRUE(local.value);
    EXPECT_EQ(local.value->status, 0);
    EXPECT_EQ(local.value->body, QByteArray("{\"models\":[]}"));

    HttpResponse hangUp;
    hangUp.closeWithoutAnswer = true;
    server.answer("/api/tags", { hangUp });
    const std::optional<PlannerFailure> failure
        = PlannerFailure::from(get(server.host().resolved(QUrl("/api/tags"))).error);
    ASSERT_TRUE(failure && failure->transportError());
    EXPECT_FALSE(failure->message().isEmpty());
}

TEST_F(PlannerHttpTest, AReplyCutOffAfterItsHeadersIsATransportError)
{
    const QUrl address = server.host().resolved(QUrl("/api/tags"));
    // What came is whole JSON; the rest of the announced body never does.
    server.answer("/api/tags", { cutOff(HttpResponse::json(200, R"({"models":[]})")) });
    const std::optional<PlannerFailure> whole = PlannerFailure::from(get(address).error);
    ASSERT_TRUE(whole && whole->transportError());
    EXPECT_FALSE(whole->message().isEmpty());

    server.answer("/api/tags", { cutOff(HttpResponse::json(200, R"({"models":[{"na)"), 300) });
    const std::optional<PlannerFailure> half = PlannerFailure::from(get(address).error);
    ASSERT_TRUE(half && half->transportError());
}

TEST(ScriptedPlanner, AnswersBySystemTextThenInOrderAndRecordsEachCall)
{
    ScriptedPlanner planner(2600);
    planner.answerWhenSystemContains(
        QStringLiteral("judge"), { QStringLiteral("no"), QStringLiteral("yes") });
    planner.answerInOrder({ PlannerFailure(PlannerError::refused()), QStringLiteral("{\"steps\":[]}") });
    planner.setFallback(PlannerFailure(TransportError::timedOut()));

    const auto text = [&](const char* system, std::optional<QByteArray> screenshot = std::nullopt) {
        const auto outcome = awaitOutcome(planner.complete(system, "user", std::move(screenshot), 30));
        return outcome.value ? *outcome.value : PlannerFailure::from(outcome.error)->message();
    };
    EXPECT_EQ(text("You judge pages."), QStringLiteral("no"));
    EXPECT_EQ(text("You write plans."), PlannerError::refused().message());
    EXPECT_EQ(text("You judge pages.", QByteArray("jpeg")), QStringLiteral("yes"));
    EXPECT_EQ(text("You judge pages."), QStringLiteral("yes"));
    EXPECT_EQ(text("You write plans."), QStringLiteral("{\"steps\":[]}"));
    EXPECT_EQ(text("You write plans."), QStringLiteral("The request timed out."));

    ASSERT_EQ(planner.calls().size(), 6);
    EXPECT_EQ(planner.calls().at(2).screenshot, QByteArray("jpeg"));
    EXPECT_EQ(planner.calls().at(2).maxTokens, 30);
    EXPECT_EQ(planner.calls().at(1).system, QStringLiteral("You write plans."));
    EXPECT_EQ(planner.textBudget(), 2600);
}
