#include "voice/SystemSynthesizer.h"

#include "voice/EspeakWorker.h"
#include "voice/FliteSpeech.h"

#include <QCoro/QCoroFuture>

#include <cmath>
#include <mutex>
#include <optional>

namespace tavelo {

namespace {

std::mutex listingMutex;
std::optional<QFuture<QList<SystemVoice>>> listing;

} // namespace

SystemSynthesizer::SystemSynthesizer()
    : generation_(std::make_shared<std::atomic<quint64>>(0))
{
}

SystemSynthesizer::~SystemSynthesizer()
{
    stopSpeaking();
}

QFuture<QList<SystemVoice>> SystemSynthesizer::installedVoices()
{
    const std::lock_guard lock(listingMutex);
    const bool failed = listing && listing->isFinished() && listing->resultCount() == 0;
    if (!listing || failed) {
        listing
            = EspeakWorker::shared().run([] { return FliteSpeech::voices() + EspeakWorker::voicesInJob(); });
    }
    return *listing;
}

void SystemSynthesizer::listVoicesAgain()
{
    const std::lock_guard lock(listingMutex);
    listing.reset();
}

QCoro::Task<QList<SystemVoice>> SystemSynthesizer::voices()
{
    QFuture<QList<SystemVoice>> listed = installedVoices();
    QList<SystemVoice> voices = co_await listed;
    co_return voices;
}

QCoro::Task<SpeechSamples> SystemSynthesizer::speak(QString text, QString voiceIdentifier)
{
    const quint64 asked = generation_->load();
    const std::function<bool()> stopped
        = [generation = generation_, asked] { return generation->load() != asked; };
    QFuture<SpeechSamples> speaking = EspeakWorker::shared().run([text, voiceIdentifier, stopped] {
        if (stopped()) throw SpeechStopped();
        const QString flite = FliteSpeech::voiceName(voiceIdentifier);
        if (!flite.isEmpty()) return FliteSpeech::speakInJob(text, flite, narrationStretch(), stopped);
        const int rate = narrationRate(EspeakWorker::defaultRateInJob());
        return SpeechSamples { EspeakWorker::sampleRateInJob(),
            EspeakWorker::speakInJob(text, voiceIdentifier, rate, stopped) };
    });
    SpeechSamples speech = co_await speaking;
    co_return speech;
}

void SystemSynthesizer::stopSpeaking()
{
    ++*generation_;
}

int SystemSynthesizer::narrationRate(int defaultRate)
{
    return int(std::nearbyint(defaultRate * 1.02));
}

float SystemSynthesizer::narrationStretch()
{
    return 1.0f / 1.02f;
}

} // namespace tavelo
