#pragma once

#include <QByteArray>
#include <QNetworkRequest>

#include <QCoro/QCoroTask>

class QNetworkAccessManager;

namespace tavelo {

// One HTTP answer: its status (0 when the answer is not an HTTP response) and its whole body.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// The GUI thread's network access manager, shared by every request of the application.
QNetworkAccessManager& sharedNetworkAccess();

// Sends one request on the GUI thread and waits for the whole answer.
// A reply that carries an HTTP status and arrived whole is an answer, even when Qt flags it as an
// error (4xx, 5xx, a refused redirect). A reply without a status, or one whose connection failed
// after the headers (its body cut short), throws TransportError with Qt's own text. The time-out
// runs on the shared Clock; when it passes, the reply is aborted and TransportError::timedOut() is
// thrown. `verb` is "GET" or "POST".
QCoro::Task<HttpAnswer> exchangeHttp(
    QNetworkRequest request, QByteArray verb, QByteArray body, double timeoutSeconds);

} // namespace tavelo
