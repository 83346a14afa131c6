#include "automation/AutomationLogging.h"

namespace tavelo {

Q_LOGGING_CATEGORY(lcAutomation, "tavelo.automation", QtWarningMsg)

} // namespace tavelo
