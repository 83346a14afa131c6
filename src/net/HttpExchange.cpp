#include "net/HttpExchange.h"

#include "core/Awaiters.h"
#include "core/Clock.h"
#include "net/NetLogging.h"
#include "net/TransportError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace tavelo {

QNetworkAccessManager& sharedNetworkAccess()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

namespace {

// Releases the reply unless it is already gone (deleted with its manager while we waited).
struct ReleaseReply {
    explicit ReleaseReply(QNetworkReply* created)
        : reply(created)
    {
    }
    ReleaseReply(const ReleaseReply&) = delete;
    ReleaseReply& operator=(const ReleaseReply&) = delete;
    ~ReleaseReply()
    {
        if (reply) reply->deleteLater();
    }
    QPointer<QNetworkReply> reply;
};

// Qt reports an HTTP error status (4xx, 5xx, a refused redirect) as an error too; those answers
// arrived whole. The errors below mean the connection failed, so the body after the headers may
// be cut short and is no answer at all.
bool brokeOffTransfer(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return false;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownProxyError:
        return true;
    default: // a failed connection, also through a proxy
        return error <= QNetworkReply::ProxyTimeoutError;
    }
}

} // namespace

QCoro::Task<HttpAnswer> exchangeHttp(
    QNetworkRequest request, QByteArray verb, QByteArray body, double timeoutSeconds)
{
    QNetworkAccessManager& manager = sharedNetworkAccess();
    const ReleaseReply owned(
        verb == "GET" ? manager.get(request) : manager.sendCustomRequest(request, verb, body));
    QNetworkReply* reply = owned.reply.data();

    auto timedOut = std::make_shared<bool>(false);
    QPointer<QNetworkReply> watched(reply);
    Clock::shared().callAfter(timeoutSeconds, reply, [watched, timedOut] {
        if (watched && watched->isRunning()) {
            *timedOut = true;
            watched->abort();
        }
    });

    // Only the host and Qt's error code: a request's path, query and text may hold keys or the
    // user's words.
    const QString host = request.url().host();
    if (reply->isRunning()) {
        // A reply deleted before it finished (its manager went with the application) never says
        // so; the exchange then ends as a failed one rather than waiting for ever.
        auto ended = awaitCallOrDrop([reply](CallOrDropAwaiter::Done done) {
            QObject::connect(reply, &QNetworkReply::finished, reply, std::move(done));
        });
        if (!co_await std::move(ended)) {
            qCInfo(lcNet) << verb << "to" << host << "was dropped before it finished";
            throw TransportError(QStringLiteral("The request was cancelled."));
        }
    }

    if (*timedOut) {
        qCInfo(lcNet) << verb << "to" << host << "timed out after" << timeoutSeconds << "s";
        throw TransportError::timedOut();
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool brokeOff = brokeOffTransfer(reply->error()) && status.isValid();
    if (brokeOff || (!status.isValid() && reply->error() != QNetworkReply::NoError)) {
        qCInfo(lcNet) << verb << "to" << host << "got no whole answer:" << reply->error();
        throw TransportError(reply->errorString());
    }
    if (status.isValid()) co_return HttpAnswer { status.toInt(), reply->readAll() };
    co_return HttpAnswer { 0, reply->readAll() };
}

} // namespace tavelo
