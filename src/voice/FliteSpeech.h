#pragma once

#include "voice/SpeechSynthesizer.h"

#include <functional>

namespace tavelo {

// flite's four voices, spoken in-process. flite keeps global state (its voice list, the voices'
// feature tables) and is not thread-safe, so the *InJob functions are called only from jobs of
// the one speech worker (EspeakWorker), like every espeak-ng call.
namespace FliteSpeech {

// The voices as system voices, in the order the voice list shows them: identifier "flite/" +
// flite's name (for example "flite/cmu_us_rms"), language "en-us", language name "English".
// A fixed list that needs no worker: the voices are linked into the program.
const QList<SystemVoice>& voices();
// Whether `identifier` names one of those voices; gives flite's name of the voice, else empty.
QString voiceName(const QString& identifier);

// Only inside a job: `text` spoken by the flite voice `name` (one of "cmu_us_rms", "cmu_us_slt",
// "cmu_us_awb", "cmu_us_kal16"; anything else throws std::invalid_argument), each sound lasting
// `durationStretch` times its usual length, at the voice's own sample rate (16 kHz for all four).
// A text with nothing to say gives no samples. `stopped` is asked as the sound comes out; when it
// answers true the synthesis ends there and SpeechStopped is thrown.
SpeechSamples speakInJob(const QString& text, const QString& name, float durationStretch,
    const std::function<bool()>& stopped = {});

} // namespace FliteSpeech

} // namespace tavelo
