#include "automation/TutorialPlan.h"

#include "automation/CleanNarration.h"
#include "automation/ScriptAnswer.h"

#include <nlohmann/json.hpp>

namespace tavelo {

std::optional<TutorialPlan> parsePlan(const QString& reply)
{
    const qsizetype open = reply.indexOf(QLatin1Char('{'));
    const qsizetype close = reply.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || close < open) return std::nullopt;

    // Two objects in one reply span from the first's "{" to the second's "}", which is not JSON:
    // the reply is unusable rather than guessed at.
    const nlohmann::json object = nlohmann::json::parse(
        reply.mid(open, close - open + 1).toStdString(), nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) return std::nullopt;
    const auto steps = object.find("steps");
    if (steps == object.end() || !steps->is_array()) return std::nullopt;

    TutorialPlan plan;
    for (const nlohmann::json& element : *steps) {
        if (!element.is_object()) return std::nullopt;
        if (std::optional<FlowStep> step = FlowStep::fromJson(element)) plan.steps.append(std::move(*step));
    }
    if (plan.steps.isEmpty()) return std::nullopt;
    plan.title = cleanNarration(jsonString(object, "title").value_or(QString()));
    if (plan.steps.size() > kMaxPlanSteps) plan.steps.resize(kMaxPlanSteps);
    plan.outro = cleanNarration(jsonString(object, "outro").value_or(QString()));
    return plan;
}

} // namespace tavelo
