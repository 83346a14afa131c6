#include "autodemo/AutoDemoRequest.h"

#include "automation/UserCharacters.h"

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

} // namespace tavelo
