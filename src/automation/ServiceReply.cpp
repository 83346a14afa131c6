#include "automation/ServiceReply.h"

#include "core/UserCharacters.h"

namespace tavelo {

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
