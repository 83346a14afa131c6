#pragma once

#include "voice/SpeechSynthesizer.h"

#include <QFuture>

namespace tavelo {

// System voices on espeak-ng, through the one espeak worker.
class EspeakSynthesizer final : public SpeechSynthesizer {
public:
    // The installed voices without waiting: see installedVoices().
    QCoro::Task<QList<SystemVoice>> voices() override;
    QCoro::Task<SpeechSamples> speak(QString text, QString voiceIdentifier) override;

    // Narration speaks a little faster than the default: × 1.02, to the nearest whole word per
    // minute (ties to even, so 175 gives 178).
    static int narrationRate(int defaultRate);

    // The installed voices, listed once on the espeak worker (behind whatever is queued there);
    // every later call shares that listing. A listing that failed is made again on the next call.
    static QFuture<QList<SystemVoice>> installedVoices();
    // Makes the next call list the voices again (after voices were added to or removed from the
    // system).
    static void listVoicesAgain();
};

} // namespace tavelo
