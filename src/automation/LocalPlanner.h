#pragma once

#include "automation/DemoPlanner.h"

namespace tavelo {

class LocalModel;
class LocalModelCatalog;

// Answers with the local language model held by LocalModel, the one the catalogue names (see
// localModelInUse()). Each request gets a fresh session. The catalogue outlives the planner.
class LocalPlanner final : public DemoPlanner {
public:
    // A null `model` means LocalModel::shared().
    explicit LocalPlanner(const LocalModelCatalog& catalog, LocalModel* model = nullptr);

    using DemoPlanner::complete;
    // Honours `maxTokens`. Throws what LocalModel::ensureLoaded() throws, or the runtime's error.
    QCoro::Task<QString> complete(
        QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens) override;
    int textBudget() const override { return 2600; }

private:
    const LocalModelCatalog& catalog_;
    LocalModel* model_;
};

} // namespace tavelo
