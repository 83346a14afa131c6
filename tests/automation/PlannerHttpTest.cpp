#include "PlannerTestFixture.h"

#include "net/HttpExchange.h"
#include "support/ScriptedPlanner.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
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

TEST_F(PlannerHttpTest, AnExchangeWhoseReplyIsDeletedUnfinishedEndsAsATransportError)
{
    // A peer that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::optional<TaskOutcome<HttpAnswer>> outcome;
    startInto(exchangeHttp(
                  QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(silent.serverPort()))),
                  "GET", {}, 30),
        &outcome);
    ASSERT_TRUE(spinUntil([&] { return silent.hasPendingConnections(); }));
    EXPECT_FALSE(outcome);

    // The manager goes (as it does with the application) and takes the running reply with it.
    QPointer<QNetworkReply> reply = sharedNetworkAccess().findChild<QNetworkReply*>();
    ASSERT_TRUE(reply);
    delete &sharedNetworkAccess();
    EXPECT_FALSE(reply);
    ASSERT_TRUE(outcome) << "the exchange still waits for a reply that no longer exists";
    EXPECT_FALSE(outcome->value);
    const std::optional<PlannerFailure> failure = PlannerFailure::from(outcome->error);
    ASSERT_TRUE(failure && failure->transportError());

    // The next exchange gets a new manager.
    server.answer("/api/tags", { HttpResponse::text(200, "ok") });
    EXPECT_EQ(get(server.host().resolved(QUrl("/api/tags"))).value->status, 200);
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
