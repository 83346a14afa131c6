#pragma once

#include "core/StopSignal.h"
#include "net/HttpExchange.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace tavelo {

// Helpers shared by the hosted planners to ask a service and read its answer.

// The largest answer a planner reads: far beyond any plan or line, well short of what would hold
// up the application.
inline constexpr qint64 kPlannerReplyLimit = 8'000'000;
// How long a planner waits for its whole answer.
inline constexpr double kPlannerTimeoutSeconds = 120;

// POSTs `body` to the planner's service, waits for the whole answer (at most kPlannerReplyLimit
// bytes of it, for kPlannerTimeoutSeconds) and reads it with `read`, on the worker pool when it is
// long. A connection that fails throws TransportError saying which service could not be reached
// ("Couldn't reach the AI at 127.0.0.1:8081: Connection refused."); a larger answer, or one that
// cannot be read (a broken or bomb-like compressed body), throws PlannerError::badResponse; a
// raised `stop` throws Stopped, also when it was raised while the answer was read.
QCoro::Task<QString> askService(QNetworkRequest request, QByteArray body, std::shared_ptr<StopSignal> stop,
    std::function<QString(const HttpAnswer&)> read);

// The body as a JSON object; an empty object when it is not JSON or not an object.
nlohmann::json replyObject(const QByteArray& body);

// Why an answer's body cannot be shown as it is: "The answer was empty.", "… was not text." (not
// UTF-8) or "… was a web page." (a server's HTML page); none when it can.
std::optional<QString> unshowableAnswer(const QByteArray& body);

// The text of an error answer: the "message" string of the "error" object when both exist; else,
// for a body unshowableAnswer() refuses, the standard reason of its HTTP `status` ("Bad Gateway.")
// or, without one, what the body was; else the whole body. Cut to its first 300 characters, and
// with every occurrence of `apiKey` masked first, since services may echo the key they were sent.
QString errorAnswerText(
    const nlohmann::json& object, const QByteArray& body, const QString& apiKey, int status);

// What a successful answer that holds no reply is shown as: its first 200 characters (with
// `apiKey` masked), or what it was when it has none to show (unshowableAnswer()).
QString unusableAnswerText(const QByteArray& body, const QString& apiKey);

// `text` with every occurrence of a non-empty `secret` replaced by "[key]".
QString withoutSecret(QString text, const QString& secret);

// A UTF-8 text value for a JSON body.
std::string jsonText(const QString& text);
// A JSON value as compact UTF-8 bytes.
QByteArray jsonBytes(const nlohmann::json& value);

} // namespace tavelo
