#pragma once

#include <QLoggingCategory>

namespace tavelo {

// Soft failures and retries of the voice area ("tavelo.voice"): quiet unless QT_LOGGING_RULES turns
// them on, for example QT_LOGGING_RULES="tavelo.voice.info=true".
Q_DECLARE_LOGGING_CATEGORY(lcVoice)

} // namespace tavelo
