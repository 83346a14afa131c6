#include "voice/FliteTtsEngine.h"

#include "voice/FliteSpeech.h"
#include "voice/KokoroSynthesis.h"

#include <QHash>

#include <cmath>

namespace tavelo {

namespace {

// flite has one female voice (slt, American) and three male ones (rms and kal16, American; awb,
// Scottish), so voices of one sex share a flite voice and are told apart by pitch and pace, far
// enough apart (at least 5 % in one of them) that no two sound alike. Each follows the voice's
// description:
// - af_heart "warm, natural": slt as it is, the reference the other women are heard against.
// - af_bella "bright": higher and quicker.
// - af_nicole "soft, calm": lower and unhurried.
// - bf_emma "friendly": a little higher and a little slower than Heart; with no British woman
//   among flite's voices, pitch and pace are what set her apart.
// - am_michael "clear, steady": rms, the clearest male voice, as it is.
// - am_fenrir "deep": rms lowered by a tenth, a little slower.
// - am_puck "upbeat": kal16, a different speaker, raised and quick.
// - bm_george "confident": awb, the one voice from the British Isles, as it is.
// - bm_fable "storyteller": awb lower and slower, as a story is read aloud.
const QHash<QString, FliteTtsEngine::Style>& styles()
{
    static const QHash<QString, FliteTtsEngine::Style> table {
        { QStringLiteral("af_heart"), { QStringLiteral("cmu_us_slt"), 1.00, 1.00 } },
        { QStringLiteral("af_bella"), { QStringLiteral("cmu_us_slt"), 1.12, 1.08 } },
        { QStringLiteral("af_nicole"), { QStringLiteral("cmu_us_slt"), 0.92, 0.90 } },
        { QStringLiteral("bf_emma"), { QStringLiteral("cmu_us_slt"), 1.06, 0.94 } },
        { QStringLiteral("am_michael"), { QStringLiteral("cmu_us_rms"), 1.00, 1.00 } },
        { QStringLiteral("am_fenrir"), { QStringLiteral("cmu_us_rms"), 0.90, 0.94 } },
        { QStringLiteral("am_puck"), { QStringLiteral("cmu_us_kal16"), 1.08, 1.10 } },
        { QStringLiteral("bm_george"), { QStringLiteral("cmu_us_awb"), 1.00, 1.00 } },
        { QStringLiteral("bm_fable"), { QStringLiteral("cmu_us_awb"), 0.92, 0.88 } },
    };
    return table;
}

} // namespace

FliteTtsEngine::Style FliteTtsEngine::style(const QString& voiceID)
{
    return styles().value(voiceID, Style { QStringLiteral("cmu_us_rms"), 1.0, 1.0 });
}

void FliteTtsEngine::build(const QString&) { }

std::vector<float> FliteTtsEngine::generate(
    const std::vector<float>&, KokoroLanguage, const QString& voiceID, const QString& text, float speed)
{
    // flite's own pitch controls reach only its diphone voice, so the pitch comes from playing the
    // sound faster or slower, as a tape would: that raises or lowers the voice together with its
    // timbre, like a different speaker. Playing it p times faster also shortens it p times, which
    // the stretch makes up for before the pace is applied.
    const Style chosen = style(voiceID);
    const double pace = chosen.pace * speed;
    const SpeechSamples speech = FliteSpeech::speakInJob(text, chosen.voice, float(chosen.pitch / pace));
    const int playedAt = int(std::lround(speech.sampleRate * chosen.pitch));
    return resampleToKokoroRate(speech.samples, playedAt);
}

} // namespace tavelo
