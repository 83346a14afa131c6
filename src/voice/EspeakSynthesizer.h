#pragma once

#include "voice/SpeechSynthesizer.h"

namespace tavelo {

// System voices on espeak-ng, through the one espeak worker.
class EspeakSynthesizer final : public SpeechSynthesizer {
public:
    QList<SystemVoice> voices() override;
    QCoro::Task<SpeechSamples> speak(QString text, QString voiceIdentifier) override;

    // Narration speaks a little faster than the default: × 1.02, to the nearest whole word per
    // minute (ties to even, so 175 gives 178).
    static int narrationRate(int defaultRate);
};

} // namespace tavelo
