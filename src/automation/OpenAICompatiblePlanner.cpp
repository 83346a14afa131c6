#include "automation/OpenAICompatiblePlanner.h"

#include "automation/DebugFiles.h"
#include "automation/ServiceReply.h"
#include "core/UserCharacters.h"
#include "net/PlannerError.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace tavelo {

using nlohmann::json;

namespace {

std::optional<QString> stringOf(const json& object, const char* key)
{
    const auto value = object.find(key);
    if (value == object.end() || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// The reply text of a whole answer, or the error it is. Pure, so that a long answer can be read
// on a worker.
QString readAnswer(const HttpAnswer& answer, const QString& apiKey)
{
    const json reply = replyObject(answer.body);
    if (answer.status < 200 || answer.status > 299) {
        throw PlannerError::http(QStringLiteral("The API"), answer.status,
            errorAnswerText(reply, answer.body, apiKey, answer.status));
    }
    const auto choices = reply.find("choices");
    if (choices != reply.end() && choices->is_array() && !choices->empty()
        && std::all_of(
            choices->begin(), choices->end(), [](const json& choice) { return choice.is_object(); })) {
        const json& first = choices->front();
        const auto message = first.find("message");
        if (message != first.end() && message->is_object()) {
            const std::optional<QString> content = stringOf(*message, "content");
            // A model that declines says so in "refusal"; a filtered answer stops for
            // "content_filter", keeping what was written before.
            const std::optional<QString> refusal = stringOf(*message, "refusal");
            if (refusal && !refusal->trimmed().isEmpty())
                throw PlannerError::refused(withoutSecret(*refusal, apiKey));
            if (stringOf(first, "finish_reason") == QStringLiteral("content_filter"))
                throw PlannerError::refused(withoutSecret(content.value_or(QString()), apiKey));
            if (content) return *content;
        }
    }
    throw PlannerError::badResponse(unusableAnswerText(answer.body, apiKey));
}

} // namespace

OpenAICompatiblePlanner::OpenAICompatiblePlanner(QString apiKey, QString baseURL, QString model, bool vision)
    : apiKey_(std::move(apiKey))
    , baseURL_(std::move(baseURL))
    , model_(std::move(model))
    , vision_(vision)
{
    maskInDebugDumps(apiKey_);
}

QString OpenAICompatiblePlanner::completionsAddress() const
{
    return trimCharacters(baseURL_, QStringLiteral("/ ")) + QStringLiteral("/chat/completions");
}

QCoro::Task<QString> OpenAICompatiblePlanner::complete(
    QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens)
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
        { "max_tokens", maxTokens },
    };

    QNetworkRequest request(address);
    request.setRawHeader("Content-Type", "application/json");
    if (!apiKey_.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + apiKey_.toUtf8());
        // Qt's default policy would follow a redirect to another origin with the key in its headers.
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    }

    auto asking = askService(request, jsonBytes(body), stopSignal(),
        [key = apiKey_](const HttpAnswer& answer) { return readAnswer(answer, key); });
    co_return co_await std::move(asking);
}

} // namespace tavelo
