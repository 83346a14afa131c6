#pragma once

#include "support/LoopbackHttpServer.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavelo::test {

// A loopback server that plays the services the planners talk to: the Claude messages interface
// ("/v1/messages"), a chat-completions service ("/v1/chat/completions") and an Ollama server
// ("/api/tags", "/api/show"). It records every request; each path answers with its scripted
// replies in order (the last one repeats), or with a plain successful answer when none is set.
class FakePlannerServer {
public:
    struct OllamaModel {
        QString name;
        std::optional<QStringList> capabilities; // nothing: the details carry no "capabilities"
    };

    FakePlannerServer();

    QUrl host() const; // "http://127.0.0.1:PORT"
    QString chatBase() const; // host + "/v1"

    // Scripted answers for a path, in order; the last one repeats.
    void answer(const QByteArray& path, QList<HttpResponse> responses);
    void answerClaudeText(const QString& text);
    void answerChatContent(const QString& content);
    // The Ollama model list and each model's details.
    void setOllamaModels(const QList<OllamaModel>& models);
    // Sends each model's details slowly (in pieces some 60 ms apart), so that a details request
    // arriving while another is still answered shows up in `ollamaDetailsOverlap()`.
    void paceOllamaDetails() { paceDetails_ = true; }
    // The most details answers that were still being sent when another details request came.
    int ollamaDetailsOverlap() const { return detailsOverlap_; }

    QList<HttpRequest> requests(const QByteArray& path = {}) const;
    // A request's JSON body (discarded when it is not JSON).
    static nlohmann::json jsonBody(const HttpRequest& request);

    // Stops listening: later connections are refused.
    void stop() { http_.close(); }
    LoopbackHttpServer& http() { return http_; }

private:
    HttpResponse next(const QByteArray& path, const HttpRequest& request);

    LoopbackHttpServer http_;
    QHash<QByteArray, QList<HttpResponse>> scripts_;
    QList<OllamaModel> ollamaModels_;
    bool paceDetails_ = false;
    int detailsOverlap_ = 0;
};

// JSON bodies of typical answers.
QByteArray claudeTextReply(const QString& text);
QByteArray chatContentReply(const QString& content);

} // namespace tavelo::test
