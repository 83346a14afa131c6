#include "net/HttpExchange.h"

#include "core/Clock.h"
#include "net/NetLogging.h"
#include "net/TransportError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace tavelo {

QNetworkAccessManager& sharedNetworkAccess()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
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
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        verb == "GET" ? manager.get(request) : manager.sendCustomRequest(request, verb, body));

    auto timedOut = std::make_shared<bool>(false);
    QPointer<QNetworkReply> watched(reply.get());
    Clock::shared().callAfter(timeoutSeconds, reply.get(), [watched, timedOut] {
        if (watched && watched->isRunning()) {
            *timedOut = true;
            watched->abort();
        }
    });

    if (reply->isRunning()) co_await reply.get();

    // Only the host and Qt's error code: a request's path, query and text may hold keys or the
    // user's words.
    const QString host = request.url().host();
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
