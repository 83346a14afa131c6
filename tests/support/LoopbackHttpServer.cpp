#include "support/LoopbackHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace tavelo::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Parses one complete request from the front of `buffer`; returns false while it is incomplete.
bool takeRequest(QByteArray& buffer, HttpRequest& request)
{
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return false;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request = HttpRequest {};
    request.method = start.value(0);
    request.target = start.value(1);
    request.path = request.target.left(
        request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(
                lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length) return false;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    return true;
}

// Whether an If-Range value names the file as it is now: a strong ETag equal to `etag` (a weak one
// never matches), or a date equal to `lastModified`.
bool ifRangeMatches(const QByteArray& ifRange, const QByteArray& etag, const QByteArray& lastModified)
{
    if (ifRange.startsWith('"') || ifRange.startsWith("W/"))
        return !ifRange.startsWith("W/") && !etag.startsWith("W/") && ifRange == etag;
    return !lastModified.isEmpty() && ifRange == lastModified;
}

// The first byte a file request asks for: N of "Range: bytes=N-" when its If-Range (if any) names
// the file as it is now; -1 for the whole file.
qint64 requestedStart(const HttpRequest& request, const QByteArray& etag, const QByteArray& lastModified)
{
    const QByteArray range = request.header("range");
    const QByteArray ifRange = request.header("if-range");
    if (!range.startsWith("bytes=") || !range.endsWith('-')) return -1;
    if (!ifRange.isEmpty() && !ifRangeMatches(ifRange, etag, lastModified)) return -1;
    bool ok = false;
    const qint64 start = range.mid(6, range.size() - 7).toLongLong(&ok);
    return ok && start >= 0 ? start : -1;
}

// Status and headers of a file answer; the body is the caller's.
HttpResponse fileHead(qint64 start, qint64 size, const QByteArray& etag, const QByteArray& lastModified)
{
    HttpResponse response;
    response.headers.append({ QByteArray("Content-Type"), QByteArray("application/octet-stream") });
    if (!etag.isEmpty()) response.headers.append({ QByteArray("ETag"), etag });
    if (!lastModified.isEmpty()) response.headers.append({ QByteArray("Last-Modified"), lastModified });
    if (start >= size && start > 0) {
        response.status = 416;
        response.headers.append({ QByteArray("Content-Range"), "bytes */" + QByteArray::number(size) });
    } else if (start >= 0) {
        response.status = 206;
        response.headers.append({ QByteArray("Content-Range"),
            "bytes " + QByteArray::number(start) + '-' + QByteArray::number(size - 1) + '/'
                + QByteArray::number(size) });
    }
    return response;
}

} // namespace

HttpResponse HttpResponse::file(
    const HttpRequest& request, QByteArray content, const QByteArray& etag, const QByteArray& lastModified)
{
    const qint64 start = requestedStart(request, etag, lastModified);
    HttpResponse response = fileHead(start, content.size(), etag, lastModified);
    if (response.status != 416) response.body = start > 0 ? content.mid(start) : std::move(content);
    return response;
}

HttpResponse HttpResponse::generatedFile(const HttpRequest& request, qint64 size,
    std::function<QByteArray(qint64 offset, qint64 length)> source, const QByteArray& etag)
{
    const qint64 start = requestedStart(request, etag, {});
    HttpResponse response = fileHead(start, size, etag, {});
    if (response.status == 416) return response;
    const qint64 from = std::max<qint64>(start, 0);
    response.bodySize = size - from;
    response.bodySource = [source = std::move(source), from](
                              qint64 offset, qint64 length) { return source(from + offset, length); };
    return response;
}

HttpResponse HttpResponse::text(int status, QByteArray body, QByteArray contentType)
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.append({ "Content-Type", std::move(contentType) });
    return response;
}

HttpResponse HttpResponse::redirect(int status, const QByteArray& location)
{
    HttpResponse response;
    response.status = status;
    response.headers.append({ "Location", location });
    return response;
}

LoopbackHttpServer::LoopbackHttpServer(QObject* parent)
    : QObject(parent)
{
    fallback_ = [](const HttpRequest&) { return HttpResponse::text(404, "not found"); };
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    close();
}

quint16 LoopbackHttpServer::port() const
{
    return server_.serverPort();
}

QByteArray LoopbackHttpServer::origin() const
{
    return "http://127.0.0.1:" + QByteArray::number(port());
}

QUrl LoopbackHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(QString::fromLatin1(origin()) + pathAndQuery);
}

void LoopbackHttpServer::route(const QByteArray& path, Handler handler)
{
    routes_.insert(path, std::move(handler));
}

void LoopbackHttpServer::serve(const QByteArray& path, const QByteArray& body, const QByteArray& contentType)
{
    route(
        path, [body, contentType](const HttpRequest&) { return HttpResponse::text(200, body, contentType); });
}

void LoopbackHttpServer::setFallback(Handler handler)
{
    fallback_ = std::move(handler);
}

int LoopbackHttpServer::requestCount(const QByteArray& path) const
{
    if (path.isEmpty()) return static_cast<int>(requests_.size());
    int count = 0;
    for (const HttpRequest& request : requests_) {
        if (request.path == path) ++count;
    }
    return count;
}

void LoopbackHttpServer::close()
{
    server_.close();
    const auto sockets = buffers_.keys();
    for (QTcpSocket* socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
    buffers_.clear();
    outgoing_.clear();
}

void LoopbackHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        buffers_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            outgoing_.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket* socket)
{
    if (!buffers_.contains(socket)) return;
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    HttpRequest request;
    while (buffers_.contains(socket) && takeRequest(buffers_[socket], request)) {
        requests_.append(request);
        emit requestReceived(request);
        answer(socket, request);
    }
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const HttpRequest& request)
{
    const Handler& handler = routes_.contains(request.path) ? routes_[request.path] : fallback_;
    const HttpResponse response = handler(request);
    if (response.silent) return;
    if (response.closeWithoutAnswer) {
        socket->abort();
        return;
    }
    QByteArray head
        = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.omitContentLength) {
        head += "Connection: close\r\n\r\n";
    } else {
        head += "Content-Length: " + QByteArray::number(response.streamedSize()) + "\r\n\r\n";
    }
    socket->write(head);
    if (response.isStreamed()) {
        if (request.method == "HEAD") return;
        outgoing_.insert(socket, Outgoing { response });
        pump(socket);
        return;
    }
    if (request.method != "HEAD") socket->write(response.body);
    if (response.omitContentLength) socket->disconnectFromHost();
}

void LoopbackHttpServer::pump(QTcpSocket* socket)
{
    auto it = outgoing_.find(socket);
    if (it == outgoing_.end() || it->waiting) return;
    const HttpResponse& response = it->response;
    const qint64 total = response.streamedSize();
    const qint64 end = response.dropAfterBytes >= 0 ? std::min(total, response.dropAfterBytes) : total;
    constexpr qint64 piece = 1 << 20;
    constexpr qint64 highWater = 4 << 20; // keeps a generated body from piling up in the socket
    while (it->sent < end && socket->bytesToWrite() < highWater) {
        const qint64 length
            = std::min(response.trickleBytes > 0 ? response.trickleBytes : piece, end - it->sent);
        socket->write(response.bodySource ? response.bodySource(it->sent, length)
                                          : response.body.mid(it->sent, length));
        it->sent += length;
        if (response.trickleIntervalMs > 0 && it->sent < end) {
            it->waiting = true;
            QTimer::singleShot(response.trickleIntervalMs, socket, [this, socket] {
                auto waiting = outgoing_.find(socket);
                if (waiting == outgoing_.end()) return;
                waiting->waiting = false;
                pump(socket);
            });
            return;
        }
    }
    if (it->sent < end) return; // the next bytesWritten continues
    const bool hangUp = end < total || response.omitContentLength;
    outgoing_.erase(it);
    if (hangUp) socket->disconnectFromHost();
}

} // namespace tavelo::test
