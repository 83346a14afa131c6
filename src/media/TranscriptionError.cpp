#include "media/TranscriptionError.h"

namespace tavelo {

TranscriptionError::TranscriptionError(Kind kind, QString message)
    : Error(std::move(message))
    , kind_(kind)
{
}

TranscriptionError TranscriptionError::denied()
{
    return { Kind::Denied,
        QStringLiteral("Speech recognition permission was denied. Enable it in your system settings.") };
}

TranscriptionError TranscriptionError::unavailable()
{
    return { Kind::Unavailable,
        QStringLiteral("Speech recognition isn't available on this computer right now.") };
}

TranscriptionError TranscriptionError::noAudio()
{
    return { Kind::NoAudio, QStringLiteral("This recording has no microphone audio to caption.") };
}

TranscriptionError TranscriptionError::failed(const QString& message)
{
    return { Kind::Failed, message };
}

} // namespace tavelo
