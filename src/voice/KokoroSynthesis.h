#pragma once

#include "voice/TtsEngine.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace tavelo {

inline constexpr int kKokoroSampleRate = 24000;

// American English for ids beginning with "a", British English otherwise.
KokoroLanguage kokoroLanguage(const QString& voiceID);

// Mono 16-bit samples at `inputRate` as Kokoro samples: 24 kHz float. Throws std::runtime_error
// when they cannot be converted.
std::vector<float> resampleToKokoroRate(std::span<const std::int16_t> input, int inputRate);

// Raises quiet speech to a peak of 0.89 (never by more than 8 times) and lowers loud speech to
// 0.89; a peak of 0.001 or less is left as it is (silence stays silence).
void normalisePeak(std::vector<float>& samples);

} // namespace tavelo
