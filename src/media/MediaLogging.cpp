#include "media/MediaLogging.h"

namespace tavelo {

Q_LOGGING_CATEGORY(lcMedia, "tavelo.media", QtWarningMsg)

} // namespace tavelo
