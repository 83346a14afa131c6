#pragma once

#include "automation/AIProvider.h"
#include "automation/ClaudeModel.h"
#include "automation/DemoPlanner.h"
#include "automation/PlannerSettings.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tavelo {

class SecretStore;

// The planner for one run, from the chosen provider, the saved provider settings and the keys
// (read again at every call). `claudeModel` is used only for Claude. Throws PlannerError
// `unavailable` when the provider lacks its setting or key.
QCoro::Task<std::shared_ptr<DemoPlanner>> makePlanner(AIProvider provider, ClaudeModel claudeModel);
// The same with given settings and key store.
QCoro::Task<std::shared_ptr<DemoPlanner>> makePlanner(
    AIProvider provider, ClaudeModel claudeModel, PlannerSettings settings, SecretStore& secrets);

} // namespace tavelo
