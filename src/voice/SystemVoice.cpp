#include "voice/SystemVoice.h"

#include "voice/EspeakWorker.h"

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

QList<SystemVoice> preferredVoices()
{
    return preferredVoices(EspeakWorker::shared().run([] { return EspeakWorker::voicesInJob(); }).result());
}

} // namespace tavelo
