#pragma once

#include <QString>

#include <exception>

namespace tavelo {

// The error a take throws when it cannot start, or reports when it ends early; its message is
// what the user reads.
class RecordingError : public std::exception {
public:
    enum class Kind {
        NoDisplay,
        NoCamera,
        // Any other failure, with its own message (the capture never began, the display went away,
        // the disk filled up, the folder could not be made).
        Failed,
    };

    static RecordingError noDisplay();
    static RecordingError noCamera();
    static RecordingError failed(const QString& message);

    Kind kind() const { return kind_; }
    QString message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    RecordingError(Kind kind, const QString& message);
    Kind kind_;
    QString message_;
    QByteArray utf8_;
};

} // namespace tavelo
