#include "voice/NarrationVoice.h"

#include "core/Error.h"
#include "net/PlannerError.h"
#include "voice/CafClipWriter.h"
#include "voice/KokoroEngine.h"
#include "voice/KokoroVoices.h"
#include "voice/SystemSynthesizer.h"

#include <QFile>

namespace tavelo {

NarrationVoice::NarrationVoice(std::optional<QString> voiceID)
    : NarrationVoice(std::move(voiceID), std::make_unique<SystemSynthesizer>(),
        [](QString text, QString voice, QString destination) {
            return KokoroEngine::shared().speak(std::move(text), std::move(voice), std::move(destination));
        })
{
}

NarrationVoice::NarrationVoice(
    std::optional<QString> voiceID, std::unique_ptr<SpeechSynthesizer> synthesizer, KokoroSpeaker kokoro)
    : synthesizer_(std::move(synthesizer))
    , voiceID_(std::move(voiceID))
    , kokoro_(std::move(kokoro))
{
}

QCoro::Task<double> NarrationVoice::render(QString text, QString destination)
{
    const KokoroVoice* kokoro = voiceID_ && voiceID_->startsWith(kKokoroPrefix)
        ? findKokoroVoice(voiceID_->mid(kKokoroPrefix.size()))
        : nullptr;
    if (kokoro) spokenName_ = kokoro->name;
    // Calls whose arguments are temporaries are made before the co_await: GCC 12 destroys the
    // temporaries of a co_await expression twice.
    QCoro::Task<double> clip
        = kokoro ? kokoro_(text, kokoro->id, destination) : renderSystem(text, destination);
    double seconds = 0;
    std::exception_ptr failure;
    try {
        seconds = co_await std::move(clip);
    } catch (...) {
        failure = std::current_exception();
    }
    // A line with words that gives no sound would leave a silent stretch in the demo.
    if (failure || (seconds <= 0 && !text.trimmed().isEmpty())) {
        QFile::remove(destination);
        QString reason = errorMessage(failure, QStringLiteral("it gave no sound"));
        while (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        throw PlannerError::unavailable(
            QStringLiteral("Couldn't speak the narration with the voice \"%1\": %2.")
                .arg(spokenName_, reason));
    }
    co_return seconds;
}

QCoro::Task<double> NarrationVoice::renderSystem(QString text, QString destination)
{
    QCoro::Task<QList<SystemVoice>> listing = synthesizer_->voices();
    const QList<SystemVoice> voices = co_await std::move(listing);
    QString identifier;
    if (voiceID_) {
        for (const SystemVoice& voice : voices) {
            if (voice.identifier == *voiceID_) {
                identifier = voice.identifier;
                break;
            }
        }
    }
    if (identifier.isEmpty()) {
        const QList<SystemVoice> preferred = preferredVoices(voices);
        if (!preferred.isEmpty()) identifier = preferred.first().identifier;
    }
    spokenName_ = identifier;
    for (const SystemVoice& voice : voices) {
        if (voice.identifier == identifier) spokenName_ = voice.name;
    }
    QCoro::Task<SpeechSamples> speaking = synthesizer_->speak(text, identifier);
    const SpeechSamples speech = co_await std::move(speaking);
    QFile::remove(destination);
    if (speech.samples.empty() || speech.sampleRate <= 0) co_return 0.0;
    CafClipWriter::writeInt16(destination, speech.sampleRate, speech.samples);
    co_return double(speech.samples.size()) / speech.sampleRate;
}

} // namespace tavelo
