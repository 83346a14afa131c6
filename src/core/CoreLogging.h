#pragma once

#include <QLoggingCategory>

namespace tavelo {

// Soft failures and retries of the core area ("tavelo.core"): quiet unless QT_LOGGING_RULES turns
// them on, for example QT_LOGGING_RULES="tavelo.core.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcCore)

} // namespace tavelo
