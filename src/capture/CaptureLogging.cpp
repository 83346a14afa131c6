/*
 * Defines the capture logging category, with warnings as its default threshold.
 */
#include "capture/CaptureLogging.h"

namespace tavelo {

Q_LOGGING_CATEGORY(lcCapture, "tavelo.capture", QtWarningMsg)

} // namespace tavelo
