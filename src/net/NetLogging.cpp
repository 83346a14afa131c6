#include "net/NetLogging.h"

namespace tavelo {

Q_LOGGING_CATEGORY(lcNet, "tavelo.net", QtWarningMsg)

} // namespace tavelo
