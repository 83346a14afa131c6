/*
 * Pairs each kind of failure with the message the user reads. The constructor is private, so other
 * code makes errors through the factories, which keep kind and text matched.
 */
#include "media/TranscriptionError.h"

namespace tavelo {

TranscriptionError::TranscriptionError(Kind kind, QString message)
    : Error(std::move(message))
    , kind_(kind)
{
}

TranscriptionError TranscriptionError::denied()
{
    return { Kind::denied,
        QStringLiteral("Speech recognition permission was denied. Enable it in your system settings.") };
}

TranscriptionError TranscriptionError::unavailable()
{
    return { Kind::unavailable,
        QStringLiteral("Speech recognition isn't available on this computer right now.") };
}

TranscriptionError TranscriptionError::noAudio()
{
    return { Kind::noAudio, QStringLiteral("This recording has no microphone audio to caption.") };
}

// The caller's text is passed on unchanged, such as the sound decoder's error.
TranscriptionError TranscriptionError::failed(const QString& message)
{
    return { Kind::failed, message };
}

} // namespace tavelo
