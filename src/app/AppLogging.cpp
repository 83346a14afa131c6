#include "app/AppLogging.h"

namespace tavelo {

Q_LOGGING_CATEGORY(appLog, "tavelo.app", QtWarningMsg)

} // namespace tavelo
