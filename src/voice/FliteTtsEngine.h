#pragma once

#include "voice/TtsEngine.h"

namespace tavelo {

// The Kokoro voices as Linux speaks them: no Kokoro inference runs here, so each voice is a flite
// voice of the speaker's sex with a pitch and a pace of its own, resampled to the Kokoro format
// (24 kHz mono float). It needs no model files, so none are downloaded.
class FliteTtsEngine final : public TtsEngine {
public:
    bool usesModelFiles() const override { return false; }
    // How one Kokoro voice is spoken: flite's voice, its pitch as a factor of the voice's own and
    // its pace as a factor of the voice's usual speed.
    struct Style {
        QString voice;
        double pitch = 1;
        double pace = 1;
    };

    void build(const QString& modelPath) override;
    std::vector<float> generate(const std::vector<float>& voice, KokoroLanguage language,
        const QString& voiceID, const QString& text, float speed) override;

    // The style of a listed Kokoro voice; an id the table lacks speaks as flite's rms, unchanged.
    static Style style(const QString& voiceID);
};

} // namespace tavelo
