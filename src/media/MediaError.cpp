#include "media/MediaError.h"

namespace tavelo {

namespace {

const QString kDomain = QStringLiteral("Tavelo");

// What an error without a description of its own reads like.
QString genericMessage(const QString& domain, int code)
{
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain).arg(code);
}

} // namespace

MediaError::MediaError(QString domain, int code, QString message)
    : Error(message.isEmpty() ? genericMessage(domain, code) : std::move(message))
    , domain_(std::move(domain))
    , code_(code)
{
}

MediaError MediaError::compositorFailed()
{
    return { kDomain, kCompositorFailed, {} };
}

MediaError MediaError::noScreenVideo()
{
    return { kDomain, kNoScreenVideo, QStringLiteral("The screen recording has no video.") };
}

MediaError MediaError::gifNotCreated()
{
    return { kDomain, kGifNotCreated, QStringLiteral("The GIF file could not be created.") };
}

MediaError MediaError::gifNotSaved()
{
    return { kDomain, kGifNotSaved, QStringLiteral("The GIF could not be saved.") };
}

MediaError MediaError::failed(const QString& message)
{
    return { QStringLiteral("MediaEngine"), -1, message };
}

} // namespace tavelo
