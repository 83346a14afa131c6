#pragma once

#include "voice/SpeechSynthesizer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavelo {

// The voice of one auto-demo run: turns each narration line into a CAF clip with the chosen
// voice. "kokoro:" + a listed Kokoro id speaks with that Kokoro voice; anything else names a
// system voice, and an unknown or absent one speaks with the first preferred system voice.
class NarrationVoice {
public:
    // How a Kokoro line is spoken: (text, bare voice id, destination) → seconds.
    using KokoroSpeaker = std::function<QCoro::Task<double>(QString, QString, QString)>;

    // On the system voices (flite, espeak-ng) and the shared Kokoro engine.
    explicit NarrationVoice(std::optional<QString> voiceID);
    NarrationVoice(
        std::optional<QString> voiceID, std::unique_ptr<SpeechSynthesizer> synthesizer, KokoroSpeaker kokoro);

    const std::optional<QString>& voiceID() const { return voiceID_; }

    // Writes the clip to `destination` (replaced) and returns its length in seconds: 0 for a line
    // with nothing to say. A line the voice cannot speak (an error, or no sound for words) throws
    // PlannerError naming the voice, and leaves no file.
    QCoro::Task<double> render(QString text, QString destination);
    // The system-voice branch: the synthesiser's own format (flite: 16 kHz, espeak: 22,050 Hz;
    // mono 16-bit).
    // A line that gives no samples returns 0 and leaves no file.
    QCoro::Task<double> renderSystem(QString text, QString destination);

private:
    std::unique_ptr<SpeechSynthesizer> synthesizer_;
    std::optional<QString> voiceID_;
    KokoroSpeaker kokoro_;
    QString spokenName_; // the name of the voice that spoke (or failed) last, for its errors
};

} // namespace tavelo
