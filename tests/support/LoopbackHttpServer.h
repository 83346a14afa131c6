#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace tavelo::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target; // path with query, as sent
    QByteArray path;   // without the query
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Never answer: the connection stays open until the client gives up.
    bool silent = false;
    // Close the connection without any answer.
    bool closeWithoutAnswer = false;
    // Send no Content-Length; the body then ends when the connection closes.
    bool omitContentLength = false;

    static HttpResponse text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
    static HttpResponse json(int status, QByteArray body) { return text(status, std::move(body), "application/json"); }
    static HttpResponse html(QByteArray body) { return text(200, std::move(body), "text/html; charset=utf-8"); }
    static HttpResponse redirect(int status, const QByteArray& location);
};

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests: routes by path, records every
// request, and can answer any status, stay silent or hang up. Runs on the thread that owns it.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    quint16 port() const;
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;
    QByteArray origin() const; // "http://127.0.0.1:PORT"

    // Handler for an exact path (query ignored); later routes for the same path replace earlier ones.
    void route(const QByteArray& path, Handler handler);
    void serve(const QByteArray& path, const QByteArray& body, const QByteArray& contentType = "text/html; charset=utf-8");
    // Used for paths without a route; the default answers 404.
    void setFallback(Handler handler);

    QList<HttpRequest> requests() const { return requests_; }
    int requestCount(const QByteArray& path = {}) const;
    void clearRequests() { requests_.clear(); }

    // Stops listening; new connections are refused (open ones are closed).
    void close();

signals:
    void requestReceived(const tavelo::test::HttpRequest& request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpRequest& request);

    QTcpServer server_;
    QHash<QByteArray, Handler> routes_;
    Handler fallback_;
    QList<HttpRequest> requests_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace tavelo::test
