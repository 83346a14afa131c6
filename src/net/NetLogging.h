#pragma once

#include <QLoggingCategory>

namespace tavelo {

// Soft failures and retries of the net area ("tavelo.net"): quiet unless QT_LOGGING_RULES turns
// them on, for example QT_LOGGING_RULES="tavelo.net.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcNet)

} // namespace tavelo
