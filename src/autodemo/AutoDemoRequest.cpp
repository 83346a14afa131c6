#include "autodemo/AutoDemoRequest.h"

#include "automation/TourTopics.h"
#include "core/UserCharacters.h"

#include <QRegularExpression>

namespace tavelo {

QString AutoDemoRequest::taskText() const
{
    const QString notes = context.trimmed();
    if (notes.isEmpty()) return goal;
    const QString lead = goal.isEmpty() ? QStringLiteral("Follow the notes below.") : goal;
    return lead
        + QStringLiteral("\n\nNotes from the person making this video (follow them, and use their wording "
                         "for names and facts):\n")
        + firstCharacters(notes, 3500);
}

bool isTaskRun(const AutoDemoRequest& request)
{
    if (!request.goal.isEmpty()) return goalAsksForActions(request.goal);
    static const QRegularExpression numbered(QStringLiteral("^\\s*(\\d+[.)]|step \\d+)"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return numbered.match(request.context).hasMatch();
}

} // namespace tavelo
