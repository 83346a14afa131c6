#include "automation/ClaudePlanner.h"

#include "automation/DebugFiles.h"
#include "automation/ServiceReply.h"
#include "net/PlannerError.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tavelo {

using nlohmann::json;

namespace {

// The text blocks of a content array, joined with nothing between; nothing when `blocks` is not an
// array of objects.
std::optional<QString> textOfBlocks(const json& reply)
{
    const auto blocks = reply.find("content");
    if (blocks == reply.end() || !blocks->is_array()
        || !std::all_of(
            blocks->begin(), blocks->end(), [](const json& block) { return block.is_object(); })) {
        return std::nullopt;
    }
    QString text;
    for (const json& block : *blocks) {
        const auto type = block.find("type");
        if (type == block.end() || !type->is_string() || type->get<std::string>() != "text") continue;
        const auto blockText = block.find("text");
        if (blockText == block.end() || !blockText->is_string()) continue;
        text += QString::fromStdString(blockText->get<std::string>());
    }
    return text;
}

// The reply text of a whole answer, or the error it is. Pure, so that a long answer can be read
// on a worker.
QString readAnswer(const HttpAnswer& answer, const QString& apiKey)
{
    const json reply = replyObject(answer.body);
    if (answer.status < 200 || answer.status > 299) {
        throw PlannerError::http(QStringLiteral("Claude"), answer.status,
            errorAnswerText(reply, answer.body, apiKey, answer.status));
    }
    const std::optional<QString> text = textOfBlocks(reply);
    const auto stopReason = reply.find("stop_reason");
    if (stopReason != reply.end() && stopReason->is_string() && stopReason->get<std::string>() == "refusal") {
        throw PlannerError::refused(withoutSecret(text.value_or(QString()), apiKey));
    }
    // An answer without a content list is no answer at all; one whose list holds no text is an
    // empty reply, for the callers to judge.
    if (!text) throw PlannerError::badResponse(unusableAnswerText(answer.body, apiKey));
    return *text;
}

} // namespace

ClaudePlanner::ClaudePlanner(QString apiKey, ClaudeModel model, QUrl host)
    : apiKey_(std::move(apiKey))
    , model_(model)
    , host_(std::move(host))
{
    maskInDebugDumps(apiKey_);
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

    auto asking = askService(request, jsonBytes(body), stopSignal(),
        [key = apiKey_](const HttpAnswer& answer) { return readAnswer(answer, key); });
    co_return co_await std::move(asking);
}

} // namespace tavelo
