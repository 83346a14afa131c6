#include "automation/FlowStep.h"

#include "automation/CleanNarration.h"
#include "automation/ScriptAnswer.h"
#include "core/UserCharacters.h"

#include <nlohmann/json.hpp>

namespace tavelo {

QString rawValue(FlowStep::Action action)
{
    switch (action) {
    case FlowStep::Action::click:
        return QStringLiteral("click");
    case FlowStep::Action::type:
        return QStringLiteral("type");
    case FlowStep::Action::press:
        return QStringLiteral("press");
    }
    return {};
}

std::optional<FlowStep::Action> flowStepAction(const QString& rawValue)
{
    if (rawValue == QLatin1String("click")) return FlowStep::Action::click;
    if (rawValue == QLatin1String("type")) return FlowStep::Action::type;
    if (rawValue == QLatin1String("press")) return FlowStep::Action::press;
    return std::nullopt;
}

QString FlowStep::describe() const
{
    const QChar quote = QLatin1Char('"');
    switch (action) {
    case Action::click: {
        // The planner names the page's middle "main", which on its own reads cut off.
        const bool bareMain = whereHint.trimmed().compare(QLatin1String("main"), Qt::CaseInsensitive) == 0;
        const QString where = bareMain ? whereHint.trimmed() + QStringLiteral(" area") : whereHint;
        return QStringLiteral("Click ") + quote + target + quote
            + (whereHint.isEmpty() ? QString() : QStringLiteral(" in the ") + where);
    }
    case Action::type:
        return QStringLiteral("Type ") + quote + text + quote + QStringLiteral(" into ") + quote + target
            + quote;
    case Action::press:
        return QStringLiteral("Press ") + target;
    }
    return {};
}

std::optional<FlowStep> FlowStep::fromJson(const nlohmann::json& json)
{
    if (!json.is_object()) return std::nullopt;
    FlowStep step;
    // A missing action, or a word such as "select" or "scroll", is a click.
    step.action
        = flowStepAction(jsonString(json, "action").value_or(QString()).toLower()).value_or(Action::click);
    step.target = jsonString(json, "target").value_or(QString()).trimmed();
    if (step.target.isEmpty()) return std::nullopt;
    step.text = jsonString(json, "text").value_or(QString());
    if (step.action == Action::type && trimCharacters(step.text, QStringLiteral(" \t")).isEmpty()) {
        // The planner named the value as the target: type it into the page's search field.
        step.text = step.target;
        step.target = QStringLiteral("search");
    }
    step.whereHint = jsonString(json, "where").value_or(QString());
    step.say = cleanNarration(jsonString(json, "say").value_or(QString()));
    return step;
}

} // namespace tavelo
