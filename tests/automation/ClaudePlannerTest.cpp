#include "PlannerTestFixture.h"

#include "automation/ClaudePlanner.h"

using namespace tavelo;
using namespace tavelo::test;
using nlohmann::json;

namespace {

const QString key = QStringLiteral("sk-ant-test-0123456789");

json textBlock(const std::string& text)
{
    return { { "type", "text" }, { "text", text } };
}

} // namespace

class ClaudePlannerTest : public PlannerTestFixture {
protected:
    ClaudePlanner planner(ClaudeModel model = ClaudeModel::sonnet)
    {
        return ClaudePlanner(key, model, server.host());
    }
};

TEST_F(ClaudePlannerTest, SendsTheRequestOfEachModel)
{
    for (ClaudeModel model : allClaudeModels()) {
        server.http().clearRequests();
        ClaudePlanner claude = planner(model);
        EXPECT_EQ(claude.textBudget(), 5000);
        ASSERT_EQ(outcomeText(ask(claude, std::nullopt, 5)), QStringLiteral("ok"));
        ASSERT_EQ(server.requests().size(), 1);
        const HttpRequest request = server.requests().first();
        const bool fallbacks = model != ClaudeModel::haiku;

        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.target, QByteArray("/v1/messages"));
        EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
        EXPECT_EQ(request.header("x-api-key"), key.toUtf8());
        EXPECT_EQ(request.header("anthropic-version"), QByteArray("2026-10-21"));
        EXPECT_EQ(request.headers.contains("anthropic-beta"), fallbacks);
        if (fallbacks) {
            EXPECT_EQ(request.header("anthropic-beta"), QByteArray("server-side-fallback-2026-07-01"));
        }

        json expected = {
            { "model", rawValue(model).toStdString() },
            { "max_tokens", 4000 },
            { "system", "You plan demos." },
            { "messages",
                json::array(
                    { { { "role", "user" }, { "content", json::array({ textBlock("Show pricing") }) } } }) },
            { "output_config", { { "effort", "low" } } },
        };
        if (fallbacks) expected["fallbacks"] = "default";
        EXPECT_EQ(FakePlannerServer::jsonBody(request), expected)
            << FakePlannerServer::jsonBody(request).dump();
    }
}

TEST_F(ClaudePlannerTest, PutsTheScreenshotFirstAndSendsTheSameRequestWithoutOne)
{
    ClaudePlanner claude = planner();
    const QByteArray jpeg("\xff\xd8\xff\xe0 not really a picture \xff\xd9", 28);
    ASSERT_EQ(outcomeText(ask(claude, jpeg)), QStringLiteral("ok"));
    const json content = FakePlannerServer::jsonBody(server.requests().at(0))["messages"][0]["content"];
    const json image = { { "type", "image" },
        { "source",
            { { "type", "base64" }, { "media_type", "image/jpeg" },
                { "data", jpeg.toBase64().toStdString() } } } };
    EXPECT_EQ(content, json::array({ image, textBlock("Show pricing") }));

    ASSERT_EQ(outcomeText(ask(claude, std::nullopt, 1200)), QStringLiteral("ok"));
    ASSERT_EQ(outcomeText(awaitOutcome(
                  claude.complete(QStringLiteral("You plan demos."), QStringLiteral("Show pricing"), 30))),
        QStringLiteral("ok"));
    EXPECT_EQ(server.requests().at(1).body, server.requests().at(2).body);
}

TEST_F(ClaudePlannerTest, ReadsEachKindOfAnswer)
{
    const QByteArray html = "<!DOCTYPE html><html><body>" + QByteArray(400, 'x') + "</body></html>";
    const QString longMessage = QString(350, QLatin1Char('m'));
    const struct {
        HttpResponse response;
        QString expected;
    } cases[] = {
        { HttpResponse::json(200, claudeTextReply(QStringLiteral("Step one"))), QStringLiteral("Step one") },
        { HttpResponse::json(200,
              QByteArray::fromStdString(
                  json { { "content",
                             json::array({ textBlock("Hel"), { { "type", "tool_use" }, { "id", "x" } },
                                 { { "type", "text" } }, textBlock("lo") }) } }
                      .dump())),
            QStringLiteral("Hello") },
        { HttpResponse::json(200, R"({"content":[],"stop_reason":"end_turn"})"), QString() },
        { HttpResponse::json(200, R"({"content":[{"type":"tool_use","id":"x"}]})"), QString() },
        { HttpResponse::json(200, ""),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: The answer was empty.") },
        { HttpResponse::text(200, "not json at all"),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: not json at all") },
        { HttpResponse::json(200, R"({"content":"text","stop_reason":"end_turn"})"),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: "
                           "{\"content\":\"text\",\"stop_reason\":\"end_turn\"}") },
        { HttpResponse::json(200, R"({"content":[1,{"type":"text","text":"x"}]})"),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: "
                           "{\"content\":[1,{\"type\":\"text\",\"text\":\"x\"}]}") },
        { HttpResponse::json(
              200, R"({"stop_reason":"refusal","content":[{"type":"text","text":"I won't"}]})"),
            QStringLiteral("error: The AI declined this request, saying: \u201CI won't.\u201D Try rewording "
                           "what the demo should show.") },
        { HttpResponse::json(200, R"({"stop_reason":"refusal","content":[]})"),
            QStringLiteral("error: The AI declined this request. Try rewording what the demo should show.") },

        { HttpResponse::json(401,
              R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
            QStringLiteral("error: Claude returned an error (401): invalid x-api-key") },
        // A web page, an empty body or bytes that are not text: the status's reason, not the page.
        { HttpResponse::text(502, html, "text/html"),
            QStringLiteral("error: Claude returned an error (502): Bad Gateway.") },
        { HttpResponse::text(500, "\n  <html><head><title>Oops</title></head></html>", "text/html"),
            QStringLiteral("error: Claude returned an error (500): Internal Server Error.") },
        { HttpResponse::text(599, html, "text/html"),
            QStringLiteral("error: Claude returned an error (599): The answer was a web page.") },
        { HttpResponse::json(503, ""),
            QStringLiteral("error: Claude returned an error (503): Service Unavailable.") },
        { HttpResponse::text(200, html, "text/html"),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: The answer was a web page.") },
        { HttpResponse::json(500,
              QByteArray::fromStdString(
                  json { { "error", { { "message", longMessage.toStdString() } } } }.dump())),
            QStringLiteral("error: Claude returned an error (500): ") + longMessage.left(300) },
        { HttpResponse::json(401,
              QByteArray::fromStdString(
                  json { { "error", { { "message", ("bad key " + key).toStdString() } } } }.dump())),
            QStringLiteral("error: Claude returned an error (401): bad key [key]") },
        { HttpResponse::text(400, "\xff\xfe broken"),
            QStringLiteral("error: Claude returned an error (400): Bad Request.") },
        { HttpResponse::text(499, "\xff\xfe broken"),
            QStringLiteral("error: Claude returned an error (499): The answer was not text.") },
    };
    ClaudePlanner claude = planner();
    for (const auto& c : cases) {
        server.answer("/v1/messages", { c.response });
        EXPECT_EQ(outcomeText(ask(claude)), c.expected) << c.response.body.toStdString();
    }
}

TEST_F(ClaudePlannerTest, PassesTransportFailuresThrough)
{
    ClaudePlanner claude = planner();
    server.stop();
    const std::optional<PlannerFailure> failure = failureOf(ask(claude));
    ASSERT_TRUE(failure && failure->transportError());
    EXPECT_TRUE(failure->message().endsWith(QStringLiteral(": Connection refused.")))
        << failure->message().toStdString();
    EXPECT_FALSE(failure->logText().contains(key));
}

TEST_F(ClaudePlannerTest, AReplyCutOffMidBodyIsATransportFailure)
{
    const QByteArray reply = claudeTextReply(QStringLiteral("Click Pricing in the top bar."));
    server.answer("/v1/messages", { cutOff(HttpResponse::json(200, reply.left(reply.size() / 2))) });
    ClaudePlanner claude = planner();
    const std::optional<PlannerFailure> failure = failureOf(ask(claude));
    ASSERT_TRUE(failure && failure->transportError()) << outcomeText(ask(claude)).toStdString();
}

TEST_F(ClaudePlannerTest, TimesOutAfterTwoMinutesOfSilence)
{
    HttpResponse silent;
    silent.silent = true;
    server.answer("/v1/messages", { silent });
    ClaudePlanner claude = planner();
    expectTimeoutAfter(claude.complete(QStringLiteral("s"), QStringLiteral("u"), 5), 0, 120);
}

TEST_F(ClaudePlannerTest, RefusesARedirectToAnotherOrigin)
{
    FakePlannerServer elsewhere;
    server.answer("/v1/messages",
        { HttpResponse::redirect(307, elsewhere.host().toString().toUtf8() + "/v1/messages") });
    ClaudePlanner claude = planner();
    const std::optional<PlannerFailure> failure = failureOf(ask(claude));
    ASSERT_TRUE(failure && failure->plannerError());
    EXPECT_EQ(failure->plannerError()->kind(), PlannerError::Kind::http);
    EXPECT_EQ(failure->plannerError()->status(), 307);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}
