#include "voice/VoiceLogging.h"

namespace tavelo {

Q_LOGGING_CATEGORY(lcVoice, "tavelo.voice", QtWarningMsg)

} // namespace tavelo
