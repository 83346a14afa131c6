#include "voice/KokoroWorker.h"

#include "voice/EspeakWorker.h"
#include "voice/Safetensors.h"

#include <QFileInfo>

namespace tavelo {

KokoroWorker::KokoroWorker(std::unique_ptr<TtsEngine> tts)
    : tts_(std::move(tts))
    , usesModelFiles_(tts_->usesModelFiles())
{
}

QFuture<KokoroWorker::Outcome> KokoroWorker::synthesize(const QString& text, const QString& modelPath,
    const QString& voicePath, KokoroLanguage language, const QString& voiceID)
{
    return EspeakWorker::shared().run(
        [self = shared_from_this(), text, modelPath, voicePath, language, voiceID] {
            return self->synthesizeInJob(text, modelPath, voicePath, language, voiceID);
        });
}

KokoroWorker::Outcome KokoroWorker::synthesizeInJob(const QString& text, const QString& modelPath,
    const QString& voicePath, KokoroLanguage language, const QString& voiceID)
{
    if (!usesModelFiles_) return { tts_->generate({}, language, voiceID, text, 1.0f), {} };
    if (!built_) {
        // A weights file that is not one (cut short, or placed by hand) is sent back to be fetched again.
        if (!Safetensors::isValid(modelPath)) return { {}, modelPath };
        tts_->build(modelPath);
        built_ = true;
    }
    const QString key = QFileInfo(voicePath).fileName();
    if (!voices_.contains(key)) {
        const std::optional<Safetensors> file = Safetensors::open(voicePath);
        if (!file || !file->tensors().contains(QStringLiteral("voice"))) return { {}, voicePath };
        if (std::optional<std::vector<float>> voice = file->readFloats(QStringLiteral("voice"))) {
            voices_.insert(key, std::move(*voice));
        }
    }
    const auto voice = voices_.constFind(key);
    if (voice == voices_.constEnd()) return {};
    return { tts_->generate(*voice, language, voiceID, text, 1.0f), {} };
}

} // namespace tavelo
