#pragma once

#include "core/Error.h"

#include <QString>

namespace tavelo {

// An error of the media engine: a domain, a small integer code and the message the user reads.
// Errors made by the engine itself are in the domain "Tavelo"; failures of FFmpeg or the file
// system pass through with their own description.
class MediaError : public Error {
public:
    static constexpr int kCompositorFailed = 1;
    static constexpr int kNoScreenVideo = 2;
    static constexpr int kGifNotCreated = 20;
    static constexpr int kGifNotSaved = 21;

    MediaError(QString domain, int code, QString message);

    // Code 1 of the frame compositor; no message of its own.
    static MediaError compositorFailed();
    // Code 2: "The screen recording has no video."
    static MediaError noScreenVideo();
    // Code 20: "The GIF file could not be created."
    static MediaError gifNotCreated();
    // Code 21: "The GIF could not be saved."
    static MediaError gifNotSaved();
    // A failure with its own description (a file that cannot be read, an encoder error).
    static MediaError failed(const QString& message);

    const QString& domain() const { return domain_; }
    int code() const { return code_; }
    // message(): the description, or for an error without one the generic sentence.

private:
    QString domain_;
    int code_ = 0;
};

} // namespace tavelo
