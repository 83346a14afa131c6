#pragma once

#include "voice/SpeechSynthesizer.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QAudioSink;
class QBuffer;

namespace tavelo {

// Plays the request sheet's voice preview. Starting one stops the one before. Tests replace it.
class VoicePreviewPlayer {
public:
    virtual ~VoicePreviewPlayer() = default;
    // Plays an audio file; the reason when it cannot be opened or played.
    virtual std::optional<QString> playFile(const QString& path) = 0;
    // Plays samples spoken into memory; the reason when they cannot be played.
    virtual std::optional<QString> playSamples(const SpeechSamples& speech) = 0;
    virtual void stop() = 0;
};

// Decodes with FFmpeg and plays through the default audio output.
class AudioPreviewPlayer final : public QObject, public VoicePreviewPlayer {
    Q_OBJECT
public:
    explicit AudioPreviewPlayer(QObject* parent = nullptr);
    ~AudioPreviewPlayer() override;

    // Kokoro speaks at 24 kHz in mono; previews are decoded to that.
    static constexpr int kPreviewRate = 24000;
    // The file's first audio stream as mono float samples at kPreviewRate, at most a minute of them;
    // nothing, with the reason in `error`, when it cannot be decoded.
    static std::optional<std::vector<float>> decodeFile(const QString& path, QString* error);

    std::optional<QString> playFile(const QString& path) override;
    std::optional<QString> playSamples(const SpeechSamples& speech) override;
    void stop() override;

private:
    std::optional<QString> start(const QByteArray& pcm, int sampleRate, bool floatSamples);

    QAudioSink* sink_ = nullptr;
    QBuffer* buffer_ = nullptr;
};

} // namespace tavelo
