#include "support/FakePlannerServer.h"

#include <algorithm>

namespace tavelo::test {

using nlohmann::json;

QByteArray claudeTextReply(const QString& text)
{
    const json body
        = { { "content", json::array({ { { "type", "text" }, { "text", text.toStdString() } } }) },
              { "stop_reason", "end_turn" } };
    return QByteArray::fromStdString(body.dump());
}

QByteArray chatContentReply(const QString& content)
{
    const json body = { { "choices",
        json::array(
            { { { "message", { { "role", "assistant" }, { "content", content.toStdString() } } } } }) } };
    return QByteArray::fromStdString(body.dump());
}

FakePlannerServer::FakePlannerServer()
{
    for (const QByteArray& path : { QByteArray("/v1/messages"), QByteArray("/v1/chat/completions"),
             QByteArray("/api/tags"), QByteArray("/api/show") }) {
        http_.route(path, [this, path](const HttpRequest& request) { return next(path, request); });
    }
}

QUrl FakePlannerServer::host() const
{
    return QUrl(QString::fromLatin1(http_.origin()));
}

QString FakePlannerServer::chatBase() const
{
    return QString::fromLatin1(http_.origin()) + QStringLiteral("/v1");
}

void FakePlannerServer::answer(const QByteArray& path, QList<HttpResponse> responses)
{
    scripts_[path] = std::move(responses);
}

void FakePlannerServer::answerClaudeText(const QString& text)
{
    answer("/v1/messages", { HttpResponse::json(200, claudeTextReply(text)) });
}

void FakePlannerServer::answerChatContent(const QString& content)
{
    answer("/v1/chat/completions", { HttpResponse::json(200, chatContentReply(content)) });
}

void FakePlannerServer::setOllamaModels(const QList<OllamaModel>& models)
{
    ollamaModels_ = models;
    scripts_.remove("/api/tags");
    scripts_.remove("/api/show");
}

QList<HttpRequest> FakePlannerServer::requests(const QByteArray& path) const
{
    QList<HttpRequest> result;
    for (const HttpRequest& request : http_.requests()) {
        if (path.isEmpty() || request.path == path) result.append(request);
    }
    return result;
}

json FakePlannerServer::jsonBody(const HttpRequest& request)
{
    return json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

HttpResponse FakePlannerServer::next(const QByteArray& path, const HttpRequest& request)
{
    QList<HttpResponse>& script = scripts_[path];
    if (!script.isEmpty()) return script.size() > 1 ? script.takeFirst() : script.first();

    if (path == "/v1/messages") return HttpResponse::json(200, claudeTextReply(QStringLiteral("ok")));
    if (path == "/v1/chat/completions")
        return HttpResponse::json(200, chatContentReply(QStringLiteral("ok")));
    if (path == "/api/tags") {
        json list = json::array();
        for (const OllamaModel& model : ollamaModels_)
            list.push_back({ { "name", model.name.toStdString() } });
        return HttpResponse::json(200, QByteArray::fromStdString(json { { "models", list } }.dump()));
    }
    // "/api/show": only its answers are paced, so every answer in flight is one of them.
    detailsOverlap_ = std::max(detailsOverlap_, http_.answersInFlight());
    const json asked = jsonBody(request);
    const std::string name = asked.is_object() && asked.contains("model") && asked["model"].is_string()
        ? asked["model"].get<std::string>()
        : std::string();
    for (const OllamaModel& model : ollamaModels_) {
        if (model.name.toStdString() != name) continue;
        json details = { { "details", { { "format", "gguf" } } } };
        if (model.capabilities) {
            json capabilities = json::array();
            for (const QString& capability : *model.capabilities)
                capabilities.push_back(capability.toStdString());
            details["capabilities"] = capabilities;
        }
        HttpResponse answer = HttpResponse::json(200, QByteArray::fromStdString(details.dump()));
        if (paceDetails_) {
            answer.trickleBytes = answer.body.size() / 3 + 1;
            answer.trickleIntervalMs = 60;
        }
        return answer;
    }
    return HttpResponse::json(404, R"({"error":"model not found"})");
}

} // namespace tavelo::test
