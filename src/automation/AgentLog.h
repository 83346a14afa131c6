#pragma once

#include <QString>

namespace tavelo {

// Appends one entry to "agent.log" in the folder named by TAVELO_DEBUG_DIR, creating the folder
// and the file as needed; does nothing when the variable is not set. The entry is
// "[yyyy-MM-dd HH:mm:ss +0000] message" (UTC, from the shared Clock) and a blank line. An entry
// that cannot be written is dropped; the log is never replaced. The folder receives page text,
// screenshots and planner replies in the clear, so it is made 0700 and the log is 0600; keys are
// masked (see maskInDebugDumps).
void appendAgentLog(const QString& message);

} // namespace tavelo
