#pragma once

#include "voice/SystemVoice.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tavelo {

// What a system voice produced for one line: mono 16-bit samples at the synthesiser's own rate.
struct SpeechSamples {
    int sampleRate = 22050;
    std::vector<std::int16_t> samples;
};

// What a line that was called off before it was spoken to the end throws.
class SpeechStopped : public std::runtime_error {
public:
    SpeechStopped()
        : std::runtime_error("The speech was stopped.")
    {
    }
};

// The platform's speech synthesiser as narration uses it. Tests put a fake in its place.
class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;
    // Every installed voice, in the synthesiser's order. Never blocks the caller's thread.
    virtual QCoro::Task<QList<SystemVoice>> voices() = 0;
    // Speaks `text` with the voice of that identifier (empty: the default voice) at the
    // narration rate. Runs off the GUI thread; the samples come back to the caller's.
    virtual QCoro::Task<SpeechSamples> speak(QString text, QString voiceIdentifier) = 0;
};

} // namespace tavelo
