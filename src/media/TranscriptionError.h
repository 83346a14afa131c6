#pragma once

#include <QByteArray>
#include <QException>
#include <QString>

namespace tavelo {

// Why captions could not be made; the message is what the user reads.
class TranscriptionError : public QException {
public:
    enum class Kind {
        // Speech recognition is always permitted on Linux; the case exists for the editor's messages.
        Denied,
        // The recogniser or its English model is missing.
        Unavailable,
        // The recording has no sound track to caption.
        NoAudio,
        // Anything else (the sound could not be read or written), with its own description.
        Failed,
    };

    static TranscriptionError denied();
    static TranscriptionError unavailable();
    static TranscriptionError noAudio();
    static TranscriptionError failed(const QString& message);

    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }
    void raise() const override { throw *this; }
    TranscriptionError* clone() const override { return new TranscriptionError(*this); }

private:
    TranscriptionError(Kind kind, QString message);

    Kind kind_;
    QString message_;
    QByteArray utf8_;
};

} // namespace tavelo
