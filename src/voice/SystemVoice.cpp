#include "voice/SystemVoice.h"

#include "voice/FliteSpeech.h"
#include "voice/SystemSynthesizer.h"

#include <algorithm>

namespace tavelo {

QList<SystemVoice> preferredVoices(const QList<SystemVoice>& voices)
{
    QList<SystemVoice> preferred;
    for (const SystemVoice& voice : voices) {
        if (!voice.language.startsWith(QLatin1String("en"))) continue;
        if (voice.identifier.startsWith(QLatin1String("mb/"))) continue;
        preferred.append(voice);
    }
    std::stable_sort(preferred.begin(), preferred.end(), [](const SystemVoice& a, const SystemVoice& b) {
        const bool fliteA = !FliteSpeech::voiceName(a.identifier).isEmpty();
        const bool fliteB = !FliteSpeech::voiceName(b.identifier).isEmpty();
        if (fliteA || fliteB) return fliteA && !fliteB;
        return a.name < b.name;
    });
    return preferred;
}

QCoro::Task<QList<SystemVoice>> preferredVoices()
{
    SystemSynthesizer system;
    QCoro::Task<QList<SystemVoice>> listing = system.voices();
    const QList<SystemVoice> voices = co_await std::move(listing);
    co_return preferredVoices(voices);
}

} // namespace tavelo
