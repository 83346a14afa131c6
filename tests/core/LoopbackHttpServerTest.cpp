#include "support/LoopbackHttpServer.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

using namespace tavelo::test;

namespace {

struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

Reply fetch(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& postBody = {})
{
    return QCoro::waitFor([&]() -> QCoro::Task<Reply> {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = postBody.isNull() ? manager.get(request) : manager.post(request, postBody);
        co_await reply;
        Reply result { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
            reply->readAll() };
        reply->deleteLater();
        co_return result;
    }());
}

} // namespace

TEST(LoopbackHttpServer, RoutesRecordsAndAnswersAnyStatus)
{
    LoopbackHttpServer server;
    server.route("/v1/messages", [](const HttpRequest& request) {
        return HttpResponse::json(401, "{\"echo\":" + QByteArray::number(request.body.size()) + "}");
    });
    QNetworkAccessManager manager;
    const Reply reply = fetch(manager, server.url("/v1/messages?x=1"), "{\"a\":1}");
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body, QByteArray("{\"echo\":7}"));
    ASSERT_EQ(server.requestCount("/v1/messages"), 1);
    EXPECT_EQ(server.requests()[0].method, QByteArray("POST"));
    EXPECT_EQ(server.requests()[0].target, QByteArray("/v1/messages?x=1"));
    EXPECT_EQ(server.requests()[0].header("Content-Type"), QByteArray("application/json"));

    EXPECT_EQ(fetch(manager, server.url("/missing")).status, 404);
}

TEST(LoopbackHttpServer, HangsUpOrSendsABodyWithoutLength)
{
    LoopbackHttpServer server;
    server.route("/hangup", [](const HttpRequest&) {
        HttpResponse r;
        r.closeWithoutAnswer = true;
        return r;
    });
    server.route("/stream", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(200, QByteArray(5000, 'x'));
        r.omitContentLength = true;
        return r;
    });
    QNetworkAccessManager manager;
    const Reply hangup = fetch(manager, server.url("/hangup"));
    EXPECT_EQ(hangup.status, 0);
    EXPECT_NE(hangup.error, QNetworkReply::NoError);
    const Reply stream = fetch(manager, server.url("/stream"));
    EXPECT_EQ(stream.status, 200);
    EXPECT_EQ(stream.body.size(), 5000);
}
