#pragma once

#include "voice/SpeechSynthesizer.h"

#include <QFuture>

#include <atomic>
#include <memory>

namespace tavelo {

// The system voices: flite's four voices, then espeak-ng's, all spoken on the one speech worker.
// Like a platform synthesiser, one of these belongs to one user of speech (a run's narration, a
// preview) and can call off what it was asked for without touching anyone else's lines.
class SystemSynthesizer final : public SpeechSynthesizer {
public:
    SystemSynthesizer();
    // Stops what is still queued or being spoken for this synthesiser.
    ~SystemSynthesizer() override;
    SystemSynthesizer(const SystemSynthesizer&) = delete;
    SystemSynthesizer& operator=(const SystemSynthesizer&) = delete;

    // The installed voices without waiting: see installedVoices().
    QCoro::Task<QList<SystemVoice>> voices() override;
    // A flite identifier ("flite/cmu_us_rms") speaks with flite at 16 kHz, anything else with
    // espeak-ng at 22,050 Hz (an unknown one with espeak's default English).
    QCoro::Task<SpeechSamples> speak(QString text, QString voiceIdentifier) override;
    // Calls off every line asked of this synthesiser that has not finished: a queued one never
    // starts, the one being spoken stops at its next piece of sound, and their speak() throws
    // SpeechStopped. Returns at once; lines asked for afterwards speak as usual.
    void stopSpeaking();

    // Narration speaks a little faster than the default: × 1.02. For espeak that is the default
    // words per minute × 1.02 to the nearest whole word (ties to even, so 175 gives 178); for
    // flite, every sound lasting 1 / 1.02 of its usual length.
    static int narrationRate(int defaultRate);
    static float narrationStretch();

    // The installed voices, flite's then espeak's, listed once on the speech worker (behind
    // whatever is queued there); every later call shares that listing. A listing that failed is
    // made again on the next call.
    static QFuture<QList<SystemVoice>> installedVoices();
    // Makes the next call list the voices again (after voices were added to or removed from the
    // system).
    static void listVoicesAgain();

private:
    // Raised by stopSpeaking(); a line whose number is behind it was called off.
    std::shared_ptr<std::atomic<quint64>> generation_;
};

} // namespace tavelo
