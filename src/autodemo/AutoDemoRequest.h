#pragma once

#include "autodemo/DemoStyle.h"
#include "automation/AIProvider.h"
#include "automation/ClaudeModel.h"
#include "project/Enumerations.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tavelo {

// One auto-demo order, built by the request sheet and read (never changed) by the whole run.
struct AutoDemoRequest {
    QUrl url; // the start page; absolute with a host when the sheet built it
    QString goal; // trimmed by the sheet; empty means no goal
    AIProvider provider = AIProvider::local;
    ClaudeModel model = ClaudeModel::opus; // only for the claude provider
    // "kokoro:" + a Kokoro voice id, or a system voice; nothing lets the narration choose.
    std::optional<QString> voiceID;
    int avatarIndex = 0; // preset presenter 0…99, where the search for one matching the voice starts
    AspectPreset aspect = AspectPreset::wide;
    int maxSteps = 12;
    QString context; // the user's notes as typed or imported, untrimmed; may be empty
    DemoStyle style;

    // The goal and the notes as one text for the planner's prompts: the goal alone when the notes
    // are blank, else the goal (or "Follow the notes below.") and the first 3500 user-perceived
    // characters of the trimmed notes under a heading.
    QString taskText() const;
};

// Whether the run carries out steps in the product rather than touring the site: with a goal,
// when it asks for an action; without one, when a line of the notes begins with a number and "."
// or ")", or with "step" and a number.
bool isTaskRun(const AutoDemoRequest& request);

} // namespace tavelo
