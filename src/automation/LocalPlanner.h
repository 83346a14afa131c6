#pragma once

#include "automation/DemoPlanner.h"
#include "net/PlannerError.h"

#include <optional>

namespace tavelo {

class LocalModel;
class LocalModelCatalog;

// Answers with the local language model held by LocalModel, the one the catalogue names (see
// localModelInUse()). Each request gets a fresh session. The catalogue outlives the planner.
class LocalPlanner final : public DemoPlanner {
public:
    // How long one reply may take on the shared clock before it is given up.
    static constexpr double kReplyLimit = 300;

    // A null `model` means LocalModel::shared().
    explicit LocalPlanner(
        const LocalModelCatalog& catalog, LocalModel* model = nullptr, double replyLimit = kReplyLimit);
    // A reading ahead still under way ends: nobody is left to ask.
    ~LocalPlanner() override;

    using DemoPlanner::complete;
    // Honours `maxTokens`, and tells the words of the reply as they come (progress()). Throws
    // what LocalModel::ensureLoaded() throws, or the runtime's error. A reply that runs past the
    // limit ends with PlannerError `unavailable` naming the model and what to choose instead; that
    // error then ends every later request at once, as a model that slow will not do for the run.
    QCoro::Task<QString> complete(
        QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens) override;
    // Reads ahead with the model already loaded for the model in use; with none, nothing.
    QFuture<void> readAhead(const QString& system, bool withScreenshot) override;
    int textBudget() const override { return 2600; }

private:
    PlannerError tooSlow() const;

    const LocalModelCatalog& catalog_;
    LocalModel* model_;
    double replyLimit_;
    std::optional<PlannerError> outOfTime_;
    // Raised by stop() and when the planner goes.
    std::shared_ptr<StopSignal> readAheadStop_ = makeSharedStopSignal();
};

} // namespace tavelo
