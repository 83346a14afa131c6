#pragma once

#include "automation/FlowStep.h"
#include "automation/PageElement.h"
#include "automation/PageState.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tavelo {

// Limits of the planning request; the task run sends planning requests of its own built the same
// way (plan prompt with `kPlanControlLimit` controls, `tutorialWriterSystemText()`, the
// screenshot, `kPlanTokenLimit`) and reads them with `parsePlan`.
inline constexpr int kPlanControlLimit = 130;
inline constexpr int kPlanTokenLimit = 1200;
inline constexpr int kPlanVisibleTextLimit = 1400;
inline constexpr int kPlanFailedTriesShown = 6;
inline constexpr int kPickTokenLimit = 30;
inline constexpr int kPickControlLimit = 40;
inline constexpr int kVerifyTokenLimit = 5;
inline constexpr int kVerifyTextLimit = 1500;

// The system text of planning: the rules of a good tutorial and the plan-reply JSON form.
const QString& tutorialWriterSystemText();
const QString& pickSystemText();
const QString& verifySystemText();

// Today in the local time zone, from the shared Clock: "Thursday, 5 March 2026".
QString todayText();

// The user text of planning: today, the task, the app, an open dialog, site hints, the steps
// already done, the last failed tries, the controls and the start of the visible text.
QString planPrompt(const QString& task, const PageState& page, const QList<FlowStep>& done,
    const QStringList& failed, int maxControls);

// The user text of picking a control for `step` among `shown` (listed by rank and id).
QString pickPrompt(const FlowStep& step, const PageState& page, const QList<PageElement>& shown);

// The user text of checking whether the final page shows the task finished.
QString verifyPrompt(const QString& task, const PageState& page);

// Whether the task says to press Enter (or Return) within 40 characters after the typed value.
bool wantsEnterAfterTyping(const QString& value, const QString& task);

} // namespace tavelo
