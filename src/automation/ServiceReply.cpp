#include "automation/ServiceReply.h"

#include "automation/ReplyWork.h"
#include "core/UserCharacters.h"
#include "net/PlannerError.h"
#include "net/TransportError.h"

namespace tavelo {

namespace {

// Of an unusable answer, this many characters are shown.
constexpr int kUnusableShown = 200;

// The service as the user may know it: host and port, never the path (which may hold a key).
QString serviceName(const QUrl& address)
{
    return address.port() < 0 ? address.host()
                              : address.host() + QLatin1Char(':') + QString::number(address.port());
}

QCoro::Task<HttpAnswer> exchangeWithService(
    QNetworkRequest request, QByteArray body, std::shared_ptr<StopSignal> stop)
{
    const QUrl address = request.url();
    try {
        // g++ 12 can destroy temporaries inside a co_await operand twice: make the task first.
        auto exchange = exchangeHttp(std::move(request), "POST", std::move(body), kPlannerTimeoutSeconds,
            HttpExchangeLimits { kPlannerReplyLimit, std::move(stop) });
        co_return co_await std::move(exchange);
    } catch (const TransportError& error) {
        // An answer came, but not one that can be used.
        if (error.kind() == TransportError::Kind::tooLarge
            || error.kind() == TransportError::Kind::unreadable)
            throw PlannerError::badResponse(error.message());
        throw TransportError(QStringLiteral("Couldn't reach the AI at ") + serviceName(address)
                + QStringLiteral(": ") + error.sentence(),
            error.kind());
    }
}

} // namespace

QCoro::Task<QString> askService(QNetworkRequest request, QByteArray body, std::shared_ptr<StopSignal> stop,
    std::function<QString(const HttpAnswer&)> read)
{
    auto exchange = exchangeWithService(std::move(request), std::move(body), stop);
    HttpAnswer answer = co_await std::move(exchange);
    const qsizetype size = answer.body.size();
    auto reading
        = workOnReply(size, [answer = std::move(answer), read = std::move(read)] { return read(answer); });
    QString text = co_await std::move(reading);
    if (stop && stop->isRaised()) throw Stopped();
    co_return text;
}

nlohmann::json replyObject(const QByteArray& body)
{
    nlohmann::json parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

QString errorAnswerText(const nlohmann::json& object, const QByteArray& body, const QString& apiKey)
{
    QString message;
    const auto error = object.find("error");
    if (error != object.end() && error->is_object() && error->contains("message")
        && (*error)["message"].is_string()) {
        message = QString::fromStdString((*error)["message"].get<std::string>());
    } else {
        message = strictUtf8(body).value_or(QString());
    }
    return firstCharacters(withoutSecret(message, apiKey), 300);
}

QString unusableAnswerText(const QByteArray& body, const QString& apiKey)
{
    if (body.trimmed().isEmpty()) return QStringLiteral("The answer was empty.");
    const std::optional<QString> text = strictUtf8(body);
    if (!text) return QStringLiteral("The answer was not text.");
    // Masked before it is cut, so that no part of a key is left at the cut.
    return firstCharacters(withoutSecret(*text, apiKey), kUnusableShown);
}

QString withoutSecret(QString text, const QString& secret)
{
    if (secret.isEmpty()) return text;
    return text.replace(secret, QStringLiteral("[key]"));
}

std::string jsonText(const QString& text)
{
    return text.toStdString();
}

QByteArray jsonBytes(const nlohmann::json& value)
{
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

} // namespace tavelo
