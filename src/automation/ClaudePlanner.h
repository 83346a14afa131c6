#pragma once

#include "automation/ClaudeModel.h"
#include "automation/DemoPlanner.h"
#include "automation/PlannerSettings.h"

#include <QUrl>

namespace tavelo {

// Answers through the hosted Claude messages interface with the user's own key. Keeps nothing
// between calls.
class ClaudePlanner final : public DemoPlanner {
public:
    ClaudePlanner(QString apiKey, ClaudeModel model, QUrl host = PlannerSettings::defaultClaudeHost());

    using DemoPlanner::complete;
    // Always asks for 4000 tokens; `maxTokens` is not used. Throws PlannerError (`http`,
    // `refused` with the model's words, `badResponse` for an answer that is no messages answer),
    // TransportError, or Stopped.
    QCoro::Task<QString> complete(
        QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens) override;
    int textBudget() const override { return 5000; }

    const QString& apiKey() const { return apiKey_; }
    ClaudeModel model() const { return model_; }
    const QUrl& host() const { return host_; }

private:
    QString apiKey_;
    ClaudeModel model_;
    QUrl host_;
};

} // namespace tavelo
