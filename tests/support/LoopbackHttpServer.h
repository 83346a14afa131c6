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
    QByteArray path; // without the query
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
    // A body made on demand, for bodies too large to hold: `bodySize` bytes, each piece read from
    // `bodySource(offset, length)` as the socket drains (then `body` is not used).
    qint64 bodySize = 0;
    std::function<QByteArray(qint64 offset, qint64 length)> bodySource;
    // Send the body in pieces of `trickleBytes`, `trickleIntervalMs` apart (0: as fast as it goes).
    qint64 trickleBytes = 0;
    int trickleIntervalMs = 0;
    // Hang up once this many bytes of the body are sent (-1: send it all).
    qint64 dropAfterBytes = -1;

    // Whether the body goes out piece by piece (a generated body, trickling or a hang-up).
    bool isStreamed() const { return bool(bodySource) || trickleBytes > 0 || dropAfterBytes >= 0; }
    qint64 streamedSize() const { return bodySource ? bodySize : body.size(); }

    static HttpResponse text(
        int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
    static HttpResponse json(int status, QByteArray body)
    {
        return text(status, std::move(body), "application/json");
    }
    static HttpResponse html(QByteArray body)
    {
        return text(200, std::move(body), "text/html; charset=utf-8");
    }
    static HttpResponse redirect(int status, const QByteArray& location);
    // A file as a web server serves it: with "Range: bytes=N-" (and an "If-Range" that names the
    // file as it is now, when sent: a strong `etag` or the `lastModified` date) a 206 with
    // "Content-Range" from N on, or a 416 when N is at or past its end; otherwise a 200 with all
    // of it. The ETag and Last-Modified are sent when given.
    static HttpResponse file(const HttpRequest& request, QByteArray content, const QByteArray& etag = {},
        const QByteArray& lastModified = {});
    // The same for a generated file of `size` bytes whose bytes come from `source(offset, length)`.
    static HttpResponse generatedFile(const HttpRequest& request, qint64 size,
        std::function<QByteArray(qint64 offset, qint64 length)> source, const QByteArray& etag = {});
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
    void serve(const QByteArray& path, const QByteArray& body,
        const QByteArray& contentType = "text/html; charset=utf-8");
    // Used for paths without a route; the default answers 404.
    void setFallback(Handler handler);

    QList<HttpRequest> requests() const { return requests_; }
    // Streamed answers still being sent (a trickled body, for instance).
    int answersInFlight() const { return int(outgoing_.size()); }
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
    void pump(QTcpSocket* socket);

    // A streamed body on its way out.
    struct Outgoing {
        HttpResponse response;
        qint64 sent = 0;
        bool waiting = false; // a trickle pause is running
    };

    QTcpServer server_;
    QHash<QByteArray, Handler> routes_;
    Handler fallback_;
    QList<HttpRequest> requests_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QHash<QTcpSocket*, Outgoing> outgoing_;
};

} // namespace tavelo::test
