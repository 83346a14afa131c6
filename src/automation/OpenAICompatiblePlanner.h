#pragma once

#include "automation/DemoPlanner.h"

namespace tavelo {

// Speaks the chat-completions protocol: any hosted service of that kind, or a local Ollama
// server. Keeps nothing between calls.
class OpenAICompatiblePlanner final : public DemoPlanner {
public:
    // An empty key sends no Authorization header. `vision` decides whether screenshots are sent.
    OpenAICompatiblePlanner(QString apiKey, QString baseURL, QString model, bool vision);

    using DemoPlanner::complete;
    // Sends `maxTokens` as "max_tokens". Throws PlannerError (`unavailable`, `http`,
    // `badResponse`, `refused` with the model's words), TransportError, or Stopped.
    QCoro::Task<QString> complete(
        QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens) override;
    int textBudget() const override { return 5000; }

    // The request address: the base without "/" and spaces at its ends, then "/chat/completions".
    QString completionsAddress() const;

    const QString& apiKey() const { return apiKey_; }
    const QString& baseURL() const { return baseURL_; }
    const QString& model() const { return model_; }
    bool vision() const { return vision_; }

private:
    QString apiKey_;
    QString baseURL_;
    QString model_;
    bool vision_;
};

} // namespace tavelo
