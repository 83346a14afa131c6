#include "automation/OpenAICompatiblePlanner.h"

#include "automation/ServiceReply.h"
#include "core/UserCharacters.h"
#include "net/HttpExchange.h"
#include "net/PlannerError.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace tavelo {

using nlohmann::json;

OpenAICompatiblePlanner::OpenAICompatiblePlanner(QString apiKey, QString baseURL, QString model, bool vision)
    : apiKey_(std::move(apiKey))
    , baseURL_(std::move(baseURL))
    , model_(std::move(model))
    , vision_(vision)
{
}

QString OpenAICompatiblePlanner::completionsAddress() const
{
    return trimCharacters(baseURL_, QStringLiteral("/ ")) + QStringLiteral("/chat/completions");
}

QCoro::Task<QString> OpenAICompatiblePlanner::complete(
    QString system, QString user, std::optional<QByteArray> screenshot, int /*maxTokens*/)
{
    const QUrl address(completionsAddress(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        throw PlannerError::unavailable(QStringLiteral("Check the API address."));
    }

    json userContent = jsonText(user);
    if (vision_ && screenshot) {
        userContent = json::array({
            { { "type", "text" }, { "text", jsonText(user) } },
            { { "type", "image_url" },
                { "image_url",
                    { { "url", "data:image/jpeg;base64," + screenshot->toBase64().toStdString() } } } },
        });
    }
    const json body = {
        { "model", jsonText(model_) },
        { "messages",
            json::array({ { { "role", "system" }, { "content", jsonText(system) } },
                { { "role", "user" }, { "content", userContent } } }) },
    };

    QNetworkRequest request(address);
    request.setRawHeader("Content-Type", "application/json");
    if (!apiKey_.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + apiKey_.toUtf8());
        // Qt's default policy would follow a redirect to another origin with the key in its headers.
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    }

    const HttpAnswer answer = co_await exchangeHttp(request, "POST", jsonBytes(body), 120);

    const json reply = replyObject(answer.body);
    if (answer.status < 200 || answer.status > 299) {
        throw PlannerError::http(
            QStringLiteral("The API"), answer.status, errorAnswerText(reply, answer.body, apiKey_));
    }
    const auto choices = reply.find("choices");
    if (choices != reply.end() && choices->is_array() && !choices->empty()
        && std::all_of(
            choices->begin(), choices->end(), [](const json& choice) { return choice.is_object(); })) {
        const json& first = choices->front();
        const auto message = first.find("message");
        if (message != first.end() && message->is_object()) {
            const auto content = message->find("content");
            if (content != message->end() && content->is_string()) {
                co_return QString::fromStdString(content->get<std::string>());
            }
        }
    }
    const QString start = firstCharacters(strictUtf8(answer.body).value_or(QString()), 200);
    throw PlannerError::badResponse(withoutSecret(start, apiKey_));
}

} // namespace tavelo
