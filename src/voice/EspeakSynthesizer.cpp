/*
 * Offers espeak's voices and speech as coroutines that wait for jobs on the shared worker. The
 * voice listing is one future shared by its callers under a mutex, while each speak call queues a
 * job of its own.
 */
#include "voice/EspeakSynthesizer.h"

#include "voice/EspeakWorker.h"

#include <QCoro/QCoroFuture>

#include <cmath>
#include <mutex>
#include <optional>

namespace tavelo {

namespace {

std::mutex listingMutex;
std::optional<QFuture<QList<SystemVoice>>> listing;

} // namespace

QFuture<QList<SystemVoice>> EspeakSynthesizer::installedVoices()
{
    const std::lock_guard lock(listingMutex);
    // A finished future without a result is a failed job. One still running has no result either,
    // so it must be told apart and shared, not started twice.
    const bool failed = listing && listing->isFinished() && listing->resultCount() == 0;
    if (!listing || failed) listing = EspeakWorker::shared().run([] { return EspeakWorker::voicesInJob(); });
    return *listing;
}

void EspeakSynthesizer::listVoicesAgain()
{
    const std::lock_guard lock(listingMutex);
    // Callers already holding the old future still get its result.
    listing.reset();
}

QCoro::Task<QList<SystemVoice>> EspeakSynthesizer::voices()
{
    QFuture<QList<SystemVoice>> listed = installedVoices();
    QList<SystemVoice> voices = co_await listed;
    co_return voices;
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
