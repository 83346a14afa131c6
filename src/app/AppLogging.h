#pragma once

#include <QLoggingCategory>

namespace tavelo {

// The application state's soft failures ("tavelo.app", quiet by default).
Q_DECLARE_LOGGING_CATEGORY(appLog)

} // namespace tavelo
