#pragma once

#include "automation/FlowStep.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace tavelo {

// The identity of a page for noticing navigation: host and path without trailing slashes; scheme,
// port, user, query and fragment do not count. "" for no address.
QString pageKey(const std::optional<QUrl>& address);

// One line per step, as FlowStep::describe() writes it.
QStringList doneStepSummaries(const std::vector<FlowStep>& steps);

// A click whose target's first word is search, go, submit, find, ok or enter.
bool isSearchLikeClick(const FlowStep& step);
// A key press of anything but Escape.
bool isNonEscapePress(const FlowStep& step);

} // namespace tavelo
