#pragma once

#include <QLoggingCategory>

namespace tavelo {

// Soft failures and retries of the media area ("tavelo.media"): quiet unless QT_LOGGING_RULES turns
// them on, for example QT_LOGGING_RULES="tavelo.media.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcMedia)

} // namespace tavelo
