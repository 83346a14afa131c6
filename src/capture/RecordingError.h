#pragma once

#include "core/Error.h"

#include <QString>

namespace tavelo {

// The error a take throws when it cannot start, or reports when it ends early; its message is
// what the user reads.
class RecordingError : public Error {
public:
    enum class Kind {
        noDisplay,
        noCamera,
        // Any other failure, with its own message (the capture never began, the display went away,
        // the disk filled up, the folder could not be made).
        failed,
    };

    static RecordingError noDisplay();
    static RecordingError noCamera();
    static RecordingError failed(const QString& message);

    Kind kind() const { return kind_; }

private:
    RecordingError(Kind kind, const QString& message);
    Kind kind_;
};

} // namespace tavelo
