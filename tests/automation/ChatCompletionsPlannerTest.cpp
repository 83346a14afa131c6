#include "PlannerTestFixture.h"

#include "automation/OpenAICompatiblePlanner.h"

using namespace tavelo;
using namespace tavelo::test;
using nlohmann::json;

class ChatCompletionsPlannerTest : public PlannerTestFixture {
protected:
    OpenAICompatiblePlanner planner(const QString& key = {}, bool vision = false)
    {
        return OpenAICompatiblePlanner(key, server.chatBase(), QStringLiteral("llama3.2"), vision);
    }
    json lastBody() const { return FakePlannerServer::jsonBody(server.requests().last()); }
};

TEST_F(ChatCompletionsPlannerTest, BuildsTheAddressFromTheBaseAsEntered)
{
    for (const QString& base : { server.chatBase() + QStringLiteral("/"),
             QStringLiteral(" ") + server.chatBase() + QStringLiteral(" "), server.chatBase() }) {
        OpenAICompatiblePlanner chat(QString(), base, QStringLiteral("m"), false);
        EXPECT_EQ(chat.completionsAddress(), server.chatBase() + QStringLiteral("/chat/completions"));
        ASSERT_EQ(outcomeText(ask(chat)), QStringLiteral("ok"));
        EXPECT_EQ(server.requests().last().target, QByteArray("/v1/chat/completions"));
    }
}

TEST_F(ChatCompletionsPlannerTest, SendsTheKeyOnlyWhenThereIsOne)
{
    OpenAICompatiblePlanner withoutKey = planner();
    ASSERT_EQ(outcomeText(ask(withoutKey)), QStringLiteral("ok"));
    EXPECT_FALSE(server.requests().last().headers.contains("authorization"));
    EXPECT_EQ(server.requests().last().header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(server.requests().last().method, QByteArray("POST"));

    OpenAICompatiblePlanner withKey = planner(QStringLiteral("sk-test-42"));
    EXPECT_EQ(withKey.textBudget(), 5000);
    ASSERT_EQ(outcomeText(ask(withKey)), QStringLiteral("ok"));
    EXPECT_EQ(server.requests().last().header("authorization"), QByteArray("Bearer sk-test-42"));
}

TEST_F(ChatCompletionsPlannerTest, SendsTheScreenshotOnlyWithVisionAndTheCallersTokenLimit)
{
    const auto plain = [](int maxTokens) {
        return json {
            { "model", "llama3.2" },
            { "messages",
                json::array({ { { "role", "system" }, { "content", "You plan demos." } },
                    { { "role", "user" }, { "content", "Show pricing" } } }) },
            { "max_tokens", maxTokens },
        };
    };
    const QByteArray jpeg("\xff\xd8\xff\xe0jpeg\xff\xd9", 10);

    OpenAICompatiblePlanner blind = planner();
    ASSERT_EQ(outcomeText(ask(blind, jpeg, 1200)), QStringLiteral("ok"));
    EXPECT_EQ(lastBody(), plain(1200)) << lastBody().dump();

    OpenAICompatiblePlanner seeing = planner({}, true);
    ASSERT_EQ(outcomeText(ask(seeing, std::nullopt, 30)), QStringLiteral("ok"));
    EXPECT_EQ(lastBody(), plain(30));

    ASSERT_EQ(outcomeText(ask(seeing, jpeg, 5)), QStringLiteral("ok"));
    json withImage = plain(5);
    withImage["messages"][1]["content"] = json::array({
        { { "type", "text" }, { "text", "Show pricing" } },
        { { "type", "image_url" },
            { "image_url", { { "url", "data:image/jpeg;base64," + jpeg.toBase64().toStdString() } } } },
    });
    EXPECT_EQ(lastBody(), withImage) << lastBody().dump();
}

TEST_F(ChatCompletionsPlannerTest, ReadsEachKindOfAnswer)
{
    const QByteArray html
        = "<html><head><title>Bad gateway</title></head><body>" + QByteArray(400, 'y') + "</body></html>";
    const QByteArray longBody
        = R"({"id":"x","object":"chat.completion","choices":[],"pad":")" + QByteArray(300, 'p') + "\"}";
    const QByteArray nullContent = R"({"choices":[{"message":{"role":"assistant","content":null}}]})";
    const struct {
        HttpResponse response;
        QString expected;
    } cases[] = {
        { HttpResponse::json(200, chatContentReply(QStringLiteral("  keep spaces \n"))),
            QStringLiteral("  keep spaces \n") },
        { HttpResponse::json(200, chatContentReply(QString())), QString() },
        { HttpResponse::json(200, longBody),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: ")
                + QString::fromLatin1(longBody.left(200)) },
        { HttpResponse::json(200, nullContent),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: ")
                + QString::fromLatin1(nullContent) },
        { HttpResponse::json(200, R"({"choices":[{"text":"old style"}]})"),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: {\"choices\":[{\"text\":\"old "
                           "style\"}]}") },
        { HttpResponse::text(200, "\xff\xfe"),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: The answer was not text.") },
        { HttpResponse::json(200, ""),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: The answer was empty.") },
        { HttpResponse::json(401, R"({"error":{"message":"bad key","type":"invalid_request_error"}})"),
            QStringLiteral("error: The API returned an error (401): bad key") },
        { HttpResponse::json(404, R"({"error":"model 'x' not found"})"),
            QStringLiteral("error: The API returned an error (404): {\"error\":\"model 'x' not found\"}") },
        { HttpResponse::text(502, html, "text/html"),
            QStringLiteral("error: The API returned an error (502): Bad Gateway.") },
        { HttpResponse::text(200, html, "text/html"),
            QStringLiteral("error: The AI gave an answer Tavelo couldn't use: The answer was a web page.") },
    };
    OpenAICompatiblePlanner chat = planner();
    for (const auto& c : cases) {
        server.answer("/v1/chat/completions", { c.response });
        EXPECT_EQ(outcomeText(ask(chat)), c.expected) << c.response.body.toStdString();
    }
}

TEST_F(ChatCompletionsPlannerTest, RefusesAnAddressThatIsNotAWebAddress)
{
    for (const QString& base : { QString(), QStringLiteral("not an address"),
             QStringLiteral("api.example.com/v1"), QStringLiteral("http://[::1/v1") }) {
        OpenAICompatiblePlanner chat(QString(), base, QStringLiteral("m"), false);
        EXPECT_EQ(outcomeText(ask(chat)), QStringLiteral("error: Check the API address."))
            << base.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ChatCompletionsPlannerTest, PassesTransportFailuresThroughAndTimesOut)
{
    HttpResponse silent;
    silent.silent = true;
    server.answer("/v1/chat/completions", { silent });
    OpenAICompatiblePlanner chat = planner(QStringLiteral("sk-secret"));
    expectTimeoutAfter(chat.complete(QStringLiteral("s"), QStringLiteral("u"), 5), 0, 120);

    // Cut off mid-body: the part that came is no answer.
    const QByteArray reply = chatContentReply(QStringLiteral("Click Pricing."));
    server.answer("/v1/chat/completions", { cutOff(HttpResponse::json(200, reply.left(reply.size() / 2))) });
    const std::optional<PlannerFailure> cut = failureOf(ask(chat));
    ASSERT_TRUE(cut && cut->transportError()) << outcomeText(ask(chat)).toStdString();

    const QString address = server.host().authority();
    server.stop();
    const std::optional<PlannerFailure> failure = failureOf(ask(chat));
    ASSERT_TRUE(failure && failure->transportError());
    EXPECT_EQ(
        failure->message(), QStringLiteral("Couldn't reach the AI at ") + address + ": Connection refused.")
        << failure->message().toStdString();
}

TEST_F(ChatCompletionsPlannerTest, KeepsTheKeyFromAnotherOrigin)
{
    FakePlannerServer elsewhere;
    server.answer("/v1/chat/completions",
        { HttpResponse::redirect(302, elsewhere.chatBase().toUtf8() + "/chat/completions") });
    OpenAICompatiblePlanner chat = planner(QStringLiteral("sk-secret"));
    EXPECT_EQ(failureOf(ask(chat))->plannerError()->status(), 302);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}
