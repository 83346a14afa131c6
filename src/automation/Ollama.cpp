#include "automation/Ollama.h"

#include "automation/AutomationLogging.h"
#include "automation/PlannerSettings.h"
#include "automation/ServiceReply.h"
#include "net/HttpExchange.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tavelo::Ollama {

using nlohmann::json;

namespace {

QUrl addressOn(QUrl host, const QString& path)
{
    host.setPath(path);
    return host;
}

} // namespace

QCoro::Task<std::optional<QList<Model>>> models(QUrl host)
{
    HttpAnswer answer;
    try {
        answer = co_await exchangeHttp(
            QNetworkRequest(addressOn(host, QStringLiteral("/api/tags"))), "GET", {}, 2);
    } catch (const std::exception&) {
        co_return std::nullopt; // no Ollama running there: the usual case, not worth a line
    }
    if (answer.status != 200) {
        qCInfo(lcAutomation) << "Ollama at" << host.host() << "answered its model list with status"
                             << answer.status;
        co_return std::nullopt;
    }
    const json parsed = json::parse(answer.body.begin(), answer.body.end(), nullptr, false);
    if (!parsed.is_object()) co_return std::nullopt;
    const auto list = parsed.find("models");
    if (list == parsed.end() || !list->is_array()
        || !std::all_of(list->begin(), list->end(), [](const json& entry) { return entry.is_object(); })) {
        co_return std::nullopt;
    }

    QList<Model> result;
    for (const json& entry : *list) {
        const auto name = entry.find("name");
        if (name == entry.end() || !name->is_string()) continue;
        const QString modelName = QString::fromStdString(name->get<std::string>());
        const bool vision = co_await hasVision(host, modelName);
        result.append(Model { modelName, vision });
    }
    co_return result;
}

QCoro::Task<std::optional<QList<Model>>> models()
{
    // g++ 12 can destroy temporaries inside a co_await operand twice: make the task first.
    auto listing = models(PlannerSettings::read().ollamaHost);
    co_return co_await std::move(listing);
}

QCoro::Task<bool> hasVision(QUrl host, QString name)
{
    HttpAnswer answer;
    try {
        const json body = { { "model", jsonText(name) } };
        QNetworkRequest request(addressOn(host, QStringLiteral("/api/show")));
        // The type Qt would add to a POST by itself (with a warning); the server ignores it.
        request.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        answer = co_await exchangeHttp(request, "POST", jsonBytes(body), 3);
    } catch (const std::exception&) {
        co_return false;
    }
    const json parsed = json::parse(answer.body.begin(), answer.body.end(), nullptr, false);
    if (!parsed.is_object()) co_return false;
    const auto capabilities = parsed.find("capabilities");
    if (capabilities == parsed.end() || !capabilities->is_array()) co_return false;
    bool vision = false;
    for (const json& capability : *capabilities) {
        if (!capability.is_string()) co_return false; // not an array of strings
        if (capability.get<std::string>() == "vision") vision = true;
    }
    co_return vision;
}

} // namespace tavelo::Ollama
