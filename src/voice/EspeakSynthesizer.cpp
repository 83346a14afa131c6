#include "voice/EspeakSynthesizer.h"

#include "voice/EspeakWorker.h"

#include <QCoro/QCoroFuture>

#include <cmath>

namespace tavelo {

QList<SystemVoice> EspeakSynthesizer::voices()
{
    return EspeakWorker::shared().run([] { return EspeakWorker::voicesInJob(); }).result();
}

QCoro::Task<SpeechSamples> EspeakSynthesizer::speak(QString text, QString voiceIdentifier)
{
    QFuture<SpeechSamples> speaking = EspeakWorker::shared().run([text, voiceIdentifier] {
        const int rate = narrationRate(EspeakWorker::defaultRateInJob());
        return SpeechSamples { EspeakWorker::sampleRateInJob(),
            EspeakWorker::speakInJob(text, voiceIdentifier, rate) };
    });
    SpeechSamples speech = co_await speaking;
    co_return speech;
}

int EspeakSynthesizer::narrationRate(int defaultRate)
{
    return int(std::nearbyint(defaultRate * 1.02));
}

} // namespace tavelo
