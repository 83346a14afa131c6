#include "voice/KokoroVoices.h"

namespace tavelo {

const QList<KokoroVoice>& kokoroVoices()
{
    static const QList<KokoroVoice> voices {
        { QStringLiteral("af_heart"), QStringLiteral("Heart"), QStringLiteral("US \u00B7 warm, natural") },
        { QStringLiteral("af_bella"), QStringLiteral("Bella"), QStringLiteral("US \u00B7 bright") },
        { QStringLiteral("af_nicole"), QStringLiteral("Nicole"), QStringLiteral("US \u00B7 soft, calm") },
        { QStringLiteral("am_michael"), QStringLiteral("Michael"),
            QStringLiteral("US \u00B7 clear, steady") },
        { QStringLiteral("am_fenrir"), QStringLiteral("Fenrir"), QStringLiteral("US \u00B7 deep") },
        { QStringLiteral("am_puck"), QStringLiteral("Puck"), QStringLiteral("US \u00B7 upbeat") },
        { QStringLiteral("bf_emma"), QStringLiteral("Emma"), QStringLiteral("UK \u00B7 friendly") },
        { QStringLiteral("bm_george"), QStringLiteral("George"), QStringLiteral("UK \u00B7 confident") },
        { QStringLiteral("bm_fable"), QStringLiteral("Fable"), QStringLiteral("UK \u00B7 storyteller") },
    };
    return voices;
}

const KokoroVoice* findKokoroVoice(const QString& id)
{
    for (const KokoroVoice& voice : kokoroVoices()) {
        if (voice.id == id) return &voice;
    }
    return nullptr;
}

std::optional<bool> isFemaleVoice(const std::optional<QString>& voiceID)
{
    if (!voiceID || !voiceID->startsWith(kKokoroPrefix)) return std::nullopt;
    const KokoroVoice* voice = findKokoroVoice(voiceID->mid(kKokoroPrefix.size()));
    if (!voice) return std::nullopt;
    return voice->id.mid(1).startsWith(QLatin1Char('f'));
}

} // namespace tavelo
