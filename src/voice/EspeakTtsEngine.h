#pragma once

#include "voice/TtsEngine.h"

namespace tavelo {

// The Kokoro voices as Linux speaks them: no Kokoro inference runs here, so each voice is an
// espeak-ng voice with a fixed variant of its own, in the voice's accent, resampled to the
// Kokoro format (24 kHz mono float). The voice embedding makes no sound here; it is still loaded
// and checked so that a real engine can take this one's place behind TtsEngine.
class EspeakTtsEngine final : public TtsEngine {
public:
    void build(const QString& modelPath) override;
    std::vector<float> generate(const std::vector<float>& voice, KokoroLanguage language,
        const QString& voiceID, const QString& text, float speed) override;

    // The espeak voice name for a Kokoro voice in a language, for example "gmw/en-US+f3".
    static QString espeakVoice(const QString& voiceID, KokoroLanguage language);
};

} // namespace tavelo
