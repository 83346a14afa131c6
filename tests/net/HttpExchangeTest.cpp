#include "net/HttpExchange.h"

#include "core/Clock.h"
#include "net/TransportError.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace tavelo;
using namespace tavelo::test;

namespace {

constexpr qint64 kLimit = 1'000'000;

// A 200 answer of `size` bytes made as the socket drains; with `trickle`, in pieces of that many
// bytes 5 ms apart.
HttpResponse body(qint64 size, bool announced, qint64 trickle = 0)
{
    HttpResponse response;
    response.bodySize = size;
    response.bodySource = [](qint64 offset, qint64 length) {
        QByteArray piece(length, Qt::Uninitialized);
        for (qint64 i = 0; i < length; ++i)
            piece[i] = char('a' + (offset + i) % 26);
        return piece;
    };
    response.omitContentLength = !announced;
    response.trickleBytes = trickle;
    response.trickleIntervalMs = trickle > 0 ? 5 : 0;
    return response;
}

class HttpExchangeTest : public ::testing::Test {
protected:
    TaskOutcome<HttpAnswer> get(const QByteArray& path, HttpExchangeLimits limits = { kLimit, {} })
    {
        return awaitOutcome(exchangeHttp(
            QNetworkRequest(server.url(QString::fromLatin1(path))), "GET", {}, 30, std::move(limits)));
    }

    VirtualClock clock;
    ScopedClock scopedClock { clock };
    LoopbackHttpServer server;
};

std::optional<TransportError::Kind> transportKind(const TaskOutcome<HttpAnswer>& outcome)
{
    try {
        if (outcome.error) std::rethrow_exception(outcome.error);
    } catch (const TransportError& error) {
        return error.kind();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

TEST_F(HttpExchangeTest, ABodyOverTheLimitEndsTheExchangeAsItArrives)
{
    const struct {
        const char* name;
        HttpResponse response;
    } over[] = {
        { "announced", body(5 * kLimit, true) },
        { "endless", body(100'000'000'000, false) },
        { "trickled", body(2 * kLimit, false, 64 * 1024) },
        { "one byte over", body(kLimit + 1, true, 100'000) },
    };
    for (const auto& c : over) {
        SCOPED_TRACE(c.name);
        server.route("/body", [&](const HttpRequest&) { return c.response; });
        const TaskOutcome<HttpAnswer> outcome = get("/body");
        ASSERT_FALSE(outcome.value);
        EXPECT_EQ(transportKind(outcome), TransportError::Kind::tooLarge);
        EXPECT_EQ(errorMessage(outcome.error, {}), QStringLiteral("The answer was larger than 1 MB."));
    }

    // Up to the limit, whether announced, trickled or ended by the connection closing.
    for (const HttpResponse& whole :
        { body(kLimit, true), body(kLimit, false, 100'000), body(kLimit, false) }) {
        server.route("/body", [&](const HttpRequest&) { return whole; });
        const TaskOutcome<HttpAnswer> outcome = get("/body");
        ASSERT_TRUE(outcome.value) << errorMessage(outcome.error, {}).toStdString();
        EXPECT_EQ(outcome.value->status, 200);
        EXPECT_EQ(outcome.value->body, whole.bodySource(0, kLimit));
    }
}

TEST_F(HttpExchangeTest, WithoutALimitOfItsOwnAnExchangeTakesEightMegabytes)
{
    server.route("/body", [](const HttpRequest&) { return body(8'000'001, true); });
    EXPECT_EQ(transportKind(get("/body", {})), TransportError::Kind::tooLarge);
    server.route("/body", [](const HttpRequest&) { return body(8'000'000, false); });
    const TaskOutcome<HttpAnswer> whole = get("/body", {});
    ASSERT_TRUE(whole.value);
    EXPECT_EQ(whole.value->body.size(), 8'000'000);
}

TEST_F(HttpExchangeTest, ASuccessfulAnswerWhoseBodyCannotBeUnpackedIsUnreadable)
{
    const QByteArray zeros(64'000'000, '\0');
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        // Qt's own check stops it at 10 MB unpacked, long before all of it.
        { "a compression bomb", qCompress(zeros, 9).mid(4) },
        { "a broken stream", QByteArray("\x78\x9c this is not deflate data at all", 35) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse response = HttpResponse::json(200, c.body);
        response.headers.append({ QByteArray("Content-Encoding"), QByteArray("deflate") });
        server.route("/packed", [&](const HttpRequest&) { return response; });
        const TaskOutcome<HttpAnswer> outcome = get("/packed", { 100'000'000, {} });
        ASSERT_FALSE(outcome.value) << outcome.value->body.size();
        EXPECT_EQ(transportKind(outcome), TransportError::Kind::unreadable);
    }
}

TEST_F(HttpExchangeTest, StopEndsTheExchangeInFlightAtOnceAndEveryLaterOne)
{
    HttpResponse silent;
    silent.silent = true;
    server.route("/slow", [&](const HttpRequest&) { return silent; });
    server.route("/trickle", [](const HttpRequest&) { return body(kLimit, true, 1000); });

    for (const QByteArray& path : { QByteArray("/slow"), QByteArray("/trickle") }) {
        SCOPED_TRACE(path.toStdString());
        auto stop = std::make_shared<StopSignal>();
        server.clearRequests();
        std::optional<TaskOutcome<HttpAnswer>> outcome;
        startInto(exchangeHttp(QNetworkRequest(server.url(QString::fromLatin1(path))), "GET", {}, 30,
                      { kLimit, stop }),
            &outcome);
        ASSERT_TRUE(spinUntil([&] { return server.requestCount(path) == 1; }));
        ASSERT_FALSE(outcome);

        stop->raise();
        ASSERT_TRUE(withinTurns(5, [&] { return outcome.has_value(); }))
            << "still waiting a few event-loop turns after the stop";
        EXPECT_FALSE(outcome->value);
        EXPECT_THROW(std::rethrow_exception(outcome->error), Stopped);

        // Once raised, an exchange ends before it asks anything.
        const TaskOutcome<HttpAnswer> later = get(path, { kLimit, stop });
        EXPECT_THROW(std::rethrow_exception(later.error), Stopped);
        EXPECT_EQ(server.requestCount(path), 1);
    }
}
