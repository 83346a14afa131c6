#include "support/LoopbackHttpServer.h"

#include <QTcpSocket>

namespace tavelo::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Parses one complete request from the front of `buffer`; returns false while it is incomplete.
bool takeRequest(QByteArray& buffer, HttpRequest& request)
{
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return false;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request = HttpRequest{};
    request.method = start.value(0);
    request.target = start.value(1);
    request.path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                         : request.target.indexOf('?'));
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length) return false;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    return true;
}

} // namespace

HttpResponse HttpResponse::text(int status, QByteArray body, QByteArray contentType)
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.append({"Content-Type", std::move(contentType)});
    return response;
}

HttpResponse HttpResponse::redirect(int status, const QByteArray& location)
{
    HttpResponse response;
    response.status = status;
    response.headers.append({"Location", location});
    return response;
}

LoopbackHttpServer::LoopbackHttpServer(QObject* parent) : QObject(parent)
{
    fallback_ = [](const HttpRequest&) { return HttpResponse::text(404, "not found"); };
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer() { close(); }

quint16 LoopbackHttpServer::port() const { return server_.serverPort(); }

QByteArray LoopbackHttpServer::origin() const { return "http://127.0.0.1:" + QByteArray::number(port()); }

QUrl LoopbackHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(QString::fromLatin1(origin()) + pathAndQuery);
}

void LoopbackHttpServer::route(const QByteArray& path, Handler handler) { routes_.insert(path, std::move(handler)); }

void LoopbackHttpServer::serve(const QByteArray& path, const QByteArray& body, const QByteArray& contentType)
{
    route(path, [body, contentType](const HttpRequest&) { return HttpResponse::text(200, body, contentType); });
}

void LoopbackHttpServer::setFallback(Handler handler) { fallback_ = std::move(handler); }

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
}

void LoopbackHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        buffers_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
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
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.omitContentLength) {
        head += "Connection: close\r\n\r\n";
    } else {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    }
    socket->write(head);
    if (request.method != "HEAD") socket->write(response.body);
    if (response.omitContentLength) socket->disconnectFromHost();
}

} // namespace tavelo::test
