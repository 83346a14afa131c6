/*
 * Checks how Ollama::models turns a server's answers into a list of model names with a vision
 * flag. A listing is one GET of /api/tags and then, in list order, a POST to /api/show for each
 * named model. An unusable tag list makes the whole result nullopt, while unusable details only
 * leave the vision flag false. The tests set the replies before they start a listing, and the
 * timeout test moves a virtual clock by hand.
 */
#include "PlannerTestFixture.h"

#include "automation/Ollama.h"

using namespace tavelo;
using namespace tavelo::test;

class OllamaTest : public PlannerTestFixture {
protected:
    // Runs a whole listing to its end. The dereference takes for granted that the call delivered a
    // result; the optional inside it is what tells a failed listing from an empty one.
    std::optional<QList<Ollama::Model>> list() { return *awaitOutcome(Ollama::models(server.host())).value; }
};

TEST_F(OllamaTest, GivesNothingWhenTheServerIsStopped)
{
    server.stop();
    EXPECT_EQ(list(), std::nullopt);
}

TEST_F(OllamaTest, GivesAnEmptyListWhenNoModelIsInstalled)
{
    EXPECT_EQ(list(), QList<Ollama::Model>());
    // One request means the tag list alone was fetched and no details were asked for.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(OllamaTest, ListsModelsInOrderEachAfterItsOwnDetails)
{
    server.setOllamaModels({ { QStringLiteral("llava:7b"), QStringList { "completion", "vision" } },
        { QStringLiteral("llama3.2:latest"), QStringList { "completion", "tools" } },
        { QStringLiteral("old:1b"), std::nullopt } });
    server.paceOllamaDetails();
    const QList<Ollama::Model> expected = { { QStringLiteral("llava:7b"), true },
        { QStringLiteral("llama3.2:latest"), false }, { QStringLiteral("old:1b"), false } };
    EXPECT_EQ(list(), expected);

    QStringList log;
    for (const HttpRequest& request : server.requests()) {
        // The GET carries no JSON object, so it is logged as method and path alone, while a
        // details request also gets the model it names.
        const nlohmann::json body = FakePlannerServer::jsonBody(request);
        log.append(QString::fromLatin1(request.method + " " + request.path)
            + (body.is_object()
                    ? QStringLiteral(" ") + QString::fromStdString(body["model"].get<std::string>())
                    : QString()));
    }
    EXPECT_EQ(log,
        QStringList({ "GET /api/tags", "POST /api/show llava:7b", "POST /api/show llama3.2:latest",
            "POST /api/show old:1b" }));
    EXPECT_EQ(server.ollamaDetailsOverlap(), 0) << "each details request waits for the answer before it";
}

TEST_F(OllamaTest, GivesNothingForAListItCannotRead)
{
    // Status 201 is refused even with a valid body. In the fifth case the plain string "b" spoils
    // the whole list, unlike an object without a usable name, which is skipped.
    const HttpResponse cases[] = {
        HttpResponse::json(500, R"({"models":[]})"),
        HttpResponse::json(201, R"({"models":[]})"),
        HttpResponse::text(200, "ollama is running"),
        HttpResponse::json(200, R"({"models":"none"})"),
        HttpResponse::json(200, R"({"models":[{"name":"a"},"b"]})"),
        HttpResponse::json(200, R"([])"),
    };
    for (const HttpResponse& response : cases) {
        server.answer("/api/tags", { response });
        EXPECT_EQ(list(), std::nullopt) << response.body.toStdString();
    }
}

TEST_F(OllamaTest, AReplyCutOffAfterItsHeadersCountsForNothing)
{
    // Each sends whole JSON and then hangs up before the body it announced is complete.
    server.answer("/api/show", { cutOff(HttpResponse::json(200, R"({"capabilities":["vision"]})")) });
    server.answer("/api/tags", { cutOff(HttpResponse::json(200, R"({"models":[{"name":"a"}]})")) });
    EXPECT_EQ(list(), std::nullopt);

    server.answer("/api/tags", { HttpResponse::json(200, R"({"models":[{"name":"a"}]})") });
    EXPECT_EQ(list(), QList<Ollama::Model>({ { QStringLiteral("a"), false } }))
        << "no vision from a cut reply";
}

TEST_F(OllamaTest, SkipsEntriesWithoutANameAndReadsVisionLoosely)
{
    server.answer("/api/tags",
        { HttpResponse::json(200, R"({"models":[{"model":"x"},{"name":"a"},{"name":7},{"name":"b"}]})") });
    // The replies are used in turn: "a" gets the 404 and "b" the 200. A details request for one of
    // the nameless entries would shift them.
    server.answer("/api/show",
        { HttpResponse::json(404, R"({"capabilities":["vision"]})"),
            HttpResponse::json(200, R"({"capabilities":["vision",3]})") });
    // The status of the details is not looked at; a list that is not all strings is no vision.
    EXPECT_EQ(
        list(), QList<Ollama::Model>({ { QStringLiteral("a"), true }, { QStringLiteral("b"), false } }));
}

TEST_F(OllamaTest, TimesOutOnVirtualTime)
{
    HttpResponse silent;
    silent.silent = true;
    server.answer("/api/tags", { silent });
    auto listing = Ollama::models(server.host());
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    clock.advance(1.9);
    // Lets real time pass so that a timeout firing too early would show. 1.9 s is within the
    // limit, and the next 0.1 s reaches 2 s.
    spinUntil([&] { return listing.isReady(); }, 100);
    EXPECT_FALSE(listing.isReady());
    clock.advance(0.1);
    EXPECT_EQ(*awaitOutcome(std::move(listing)).value, std::nullopt);

    server.answer("/api/tags", { HttpResponse::json(200, R"({"models":[{"name":"slow"}]})") });
    server.answer("/api/show", { silent });
    auto slow = Ollama::models(server.host());
    ASSERT_TRUE(spinUntil([&] { return server.requests("/api/show").size() == 1; }));
    // Details that never come cost the model its vision flag, not its place in the list.
    clock.advance(3);
    EXPECT_EQ(
        *awaitOutcome(std::move(slow)).value, QList<Ollama::Model>({ { QStringLiteral("slow"), false } }));
}
