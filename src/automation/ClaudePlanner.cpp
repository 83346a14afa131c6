#include "automation/ClaudePlanner.h"

#include "automation/ServiceReply.h"
#include "net/HttpExchange.h"
#include "net/PlannerError.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tavelo {

using nlohmann::json;

ClaudePlanner::ClaudePlanner(QString apiKey, ClaudeModel model, QUrl host)
    : apiKey_(std::move(apiKey))
    , model_(model)
    , host_(std::move(host))
{
}

QCoro::Task<QString> ClaudePlanner::complete(
    QString system, QString user, std::optional<QByteArray> screenshot, int /*maxTokens*/)
{
    const bool withFallbacks = model_ != ClaudeModel::haiku;

    json content = json::array();
    if (screenshot) {
        content.push_back({ { "type", "image" },
            { "source",
                { { "type", "base64" }, { "media_type", "image/jpeg" },
                    { "data", screenshot->toBase64().toStdString() } } } });
    }
    content.push_back({ { "type", "text" }, { "text", jsonText(user) } });

    json body = {
        { "model", jsonText(rawValue(model_)) },
        { "max_tokens", 4000 },
        { "system", jsonText(system) },
        { "messages", json::array({ { { "role", "user" }, { "content", content } } }) },
        { "output_config", { { "effort", "low" } } },
    };
    if (withFallbacks) body["fallbacks"] = "default";

    QUrl address = host_;
    address.setPath(QStringLiteral("/v1/messages"));
    QNetworkRequest request(address);
    request.setRawHeader("content-type", "application/json");
    request.setRawHeader("x-api-key", apiKey_.toUtf8());
    request.setRawHeader("anthropic-version", "2026-10-21");
    if (withFallbacks) request.setRawHeader("anthropic-beta", "server-side-fallback-2026-07-01");
    // Qt's default policy would follow a redirect to another origin with the key in its headers.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    const HttpAnswer answer = co_await exchangeHttp(request, "POST", jsonBytes(body), 120);

    const json reply = replyObject(answer.body);
    if (answer.status < 200 || answer.status > 299) {
        throw PlannerError::http(
            QStringLiteral("Claude"), answer.status, errorAnswerText(reply, answer.body, apiKey_));
    }
    const auto stopReason = reply.find("stop_reason");
    if (stopReason != reply.end() && stopReason->is_string() && stopReason->get<std::string>() == "refusal") {
        throw PlannerError::refused();
    }
    QString text;
    const auto blocks = reply.find("content");
    // An array holding anything but objects reads as no blocks at all.
    const bool readable = blocks != reply.end() && blocks->is_array()
        && std::all_of(blocks->begin(), blocks->end(), [](const json& block) { return block.is_object(); });
    if (readable) {
        for (const json& block : *blocks) {
            const auto type = block.find("type");
            if (type == block.end() || !type->is_string() || type->get<std::string>() != "text") continue;
            const auto blockText = block.find("text");
            if (blockText == block.end() || !blockText->is_string()) continue;
            text += QString::fromStdString(blockText->get<std::string>());
        }
    }
    co_return text;
}

} // namespace tavelo
