#pragma once

#include "automation/DemoPlanner.h"

namespace tavelo {

class LocalModel;

// Answers with the local language model held by LocalModel. Each request gets a fresh session.
class LocalPlanner final : public DemoPlanner {
public:
    explicit LocalPlanner(LocalModel* model = nullptr); // null: LocalModel::shared()

    using DemoPlanner::complete;
    // Honours `maxTokens`. Throws what LocalModel::ensureLoaded() throws, or the runtime's error.
    QCoro::Task<QString> complete(
        QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens) override;
    int textBudget() const override { return 2600; }

private:
    LocalModel* model_;
};

} // namespace tavelo
