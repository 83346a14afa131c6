#include "core/CoreLogging.h"

namespace tavelo {

Q_LOGGING_CATEGORY(lcCore, "tavelo.core", QtWarningMsg)

} // namespace tavelo
