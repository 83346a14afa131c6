#include "autodemo/TakeHelpers.h"

#include "automation/ControlMatching.h"

#include <QRegularExpression>

namespace tavelo {

QString pageKey(const std::optional<QUrl>& address)
{
    if (!address || address->isEmpty() || !address->isValid()) return {};
    QString path = address->path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return address->host() + path;
}

QStringList doneStepSummaries(const std::vector<FlowStep>& steps)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(steps.size()));
    for (const FlowStep& step : steps) {
        lines.append(step.describe());
    }
    return lines;
}

bool isSearchLikeClick(const FlowStep& step)
{
    static const QRegularExpression firstWord(QStringLiteral("^(search|go|submit|find|ok|enter)\\b"));
    return step.action == FlowStep::Action::click && firstWord.match(normalizeWords(step.target)).hasMatch();
}

bool isNonEscapePress(const FlowStep& step)
{
    return step.action == FlowStep::Action::press && !step.target.toLower().contains(QLatin1String("esc"));
}

} // namespace tavelo
