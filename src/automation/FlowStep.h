#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tavelo {

// One planned tutorial step: one action on one control, with the line spoken during it.
struct FlowStep {
    enum class Action { click, type, press };

    Action action = Action::click;
    QString target; // the control's label as the planner wrote it, trimmed; for press, the key
    QString whereHint; // the region the planner named, as written
    QString text; // what a type step types
    QString say; // already cleaned narration

    // The step in one line, as prompts, the agent log and progress lines show it.
    QString describe() const;

    // Reads one element of a plan's "steps"; nothing when it has no usable target.
    static std::optional<FlowStep> fromJson(const nlohmann::json& json);

    bool operator==(const FlowStep&) const = default;
};

// "click", "type" or "press".
QString rawValue(FlowStep::Action action);
// Exactly the three lower-case names; nothing for any other text.
std::optional<FlowStep::Action> flowStepAction(const QString& rawValue);

} // namespace tavelo
