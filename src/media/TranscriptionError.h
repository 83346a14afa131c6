#pragma once

#include "core/Error.h"

#include <QString>

namespace tavelo {

// Why captions could not be made; the message is what the user reads.
class TranscriptionError : public Error {
public:
    enum class Kind {
        // Speech recognition is always permitted on Linux; the case exists for the editor's messages.
        denied,
        // The recogniser or its English model is missing.
        unavailable,
        // The recording has no sound track to caption.
        noAudio,
        // Anything else (the sound could not be read or written), with its own description.
        failed,
    };

    static TranscriptionError denied();
    static TranscriptionError unavailable();
    static TranscriptionError noAudio();
    static TranscriptionError failed(const QString& message);

    Kind kind() const { return kind_; }

private:
    TranscriptionError(Kind kind, QString message);

    Kind kind_;
};

} // namespace tavelo
