#include "project/ProjectLogging.h"

namespace tavelo {

Q_LOGGING_CATEGORY(lcProject, "tavelo.project", QtWarningMsg)

} // namespace tavelo
