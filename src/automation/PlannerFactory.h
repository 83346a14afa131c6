#pragma once

#include "automation/AIProvider.h"
#include "automation/ClaudeModel.h"
#include "automation/DemoPlanner.h"
#include "automation/PlannerSettings.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tavelo {

class LocalModelCatalog;
class SecretStore;

// The planner for one run, from the chosen provider, the saved provider settings and the keys
// (read again at every call). `claudeModel` is used only for Claude; `catalog` (the model store,
// which outlives the planner) only for the local planner. Throws PlannerError `unavailable` when
// the provider lacks its setting or key.
QCoro::Task<std::shared_ptr<DemoPlanner>> makePlanner(
    AIProvider provider, ClaudeModel claudeModel, const LocalModelCatalog& catalog);
// The same with given settings and key store.
QCoro::Task<std::shared_ptr<DemoPlanner>> makePlanner(AIProvider provider, ClaudeModel claudeModel,
    const LocalModelCatalog& catalog, PlannerSettings settings, SecretStore& secrets);

} // namespace tavelo
