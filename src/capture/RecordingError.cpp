/*
 * Pairs each failure kind with its user-facing sentence; the constructor is private, so other code
 * gets its errors from the three static functions.
 */
#include "capture/RecordingError.h"

namespace tavelo {

RecordingError::RecordingError(Kind kind, const QString& message)
    : Error(message)
    , kind_(kind)
{
}

RecordingError RecordingError::noDisplay()
{
    return { Kind::noDisplay,
        QStringLiteral("No display is available to record. Check Screen Recording permission in your system "
                       "settings.") };
}

RecordingError RecordingError::noCamera()
{
    return { Kind::noCamera, QStringLiteral("No camera was found.") };
}

RecordingError RecordingError::failed(const QString& message)
{
    // The text is passed on unchanged, so the caller words it for the user.
    return { Kind::failed, message };
}

} // namespace tavelo
