#pragma once

#include <QLoggingCategory>

namespace tavelo {

// Soft failures and retries of the automation area ("tavelo.automation"): quiet unless QT_LOGGING_RULES turns
// them on, for example QT_LOGGING_RULES="tavelo.automation.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcAutomation)

} // namespace tavelo
