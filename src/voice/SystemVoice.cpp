#include "voice/SystemVoice.h"

#include "voice/EspeakSynthesizer.h"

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
    std::stable_sort(preferred.begin(), preferred.end(),
        [](const SystemVoice& a, const SystemVoice& b) { return a.name < b.name; });
    return preferred;
}

QCoro::Task<QList<SystemVoice>> preferredVoices()
{
    EspeakSynthesizer espeak;
    QCoro::Task<QList<SystemVoice>> listing = espeak.voices();
    const QList<SystemVoice> voices = co_await std::move(listing);
    co_return preferredVoices(voices);
}

} // namespace tavelo
