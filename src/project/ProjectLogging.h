#pragma once

#include <QLoggingCategory>

namespace tavelo {

// Soft failures and retries of the project area ("tavelo.project"): quiet unless QT_LOGGING_RULES turns
// them on, for example QT_LOGGING_RULES="tavelo.project.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcProject)

} // namespace tavelo
