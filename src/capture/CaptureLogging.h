#pragma once

#include <QLoggingCategory>

namespace tavelo {

// Soft failures and retries of the capture area ("tavelo.capture"): quiet unless QT_LOGGING_RULES turns
// them on, for example QT_LOGGING_RULES="tavelo.capture.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcCapture)

} // namespace tavelo
