#pragma once

#include "automation/FlowStep.h"
#include "automation/PageElement.h"
#include "automation/PageState.h"

#include <QList>
#include <QString>

namespace tavelo {

// The word form every comparison of a step's target with a control goes through: lower case,
// every character but a-z, 0-9 and the space made a space, single spaces, no ends.
QString normalizeWords(const QString& text);

// A control's place in listings: 0 in an open dialog, 1 in view, 2 off screen with a short label,
// 3 off screen with a label longer than 30 characters.
int controlRank(const PageElement& element);

// `[4] top bar · button · "Create"`, with " (extra)" when the control has notes.
QString controlLine(const PageElement& element);

// The controls the planner is shown: by rank, then id; the first `maxControls`; one line each.
QString controlList(const QList<PageElement>& elements, int maxControls);

// How well a control fits a step; higher is better. 100 for an exact label match, adjusted for
// region, open dialog, off-screen place and the kind of control the action needs; may be
// negative or above 100.
double controlMatchScore(const PageElement& element, const FlowStep& step, const PageState& page);

} // namespace tavelo
