/*
 * Speaks text for Kokoro voice IDs with espeak instead of a model. The ID and language become an
 * espeak voice name, the worker returns 16-bit samples, and these are resampled to floats at
 * kokoroSampleRate. Unlike EspeakSynthesizer, it calls the worker's InJob functions directly and
 * queues no job itself.
 */
#include "voice/EspeakTtsEngine.h"

#include "voice/EspeakWorker.h"
#include "voice/KokoroSynthesis.h"

#include <QHash>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <stdexcept>

namespace tavelo {

namespace {

// One espeak variant per voice, so that the nine voices sound apart.
const QHash<QString, QString>& variants()
{
    // f3 and m3 each serve two voices, which differ only by the base voice that espeakVoice puts
    // in front.
    static const QHash<QString, QString> table {
        { QStringLiteral("af_heart"), QStringLiteral("f3") },
        { QStringLiteral("af_bella"), QStringLiteral("f4") },
        { QStringLiteral("af_nicole"), QStringLiteral("f2") },
        { QStringLiteral("am_michael"), QStringLiteral("m3") },
        { QStringLiteral("am_fenrir"), QStringLiteral("m1") },
        { QStringLiteral("am_puck"), QStringLiteral("m4") },
        { QStringLiteral("bf_emma"), QStringLiteral("f3") },
        { QStringLiteral("bm_george"), QStringLiteral("m3") },
        { QStringLiteral("bm_fable"), QStringLiteral("m2") },
    };
    return table;
}

std::vector<float> resample(const std::vector<std::int16_t>& input, int inputRate)
{
    if (input.empty()) return {};
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    SwrContext* context = nullptr;
    if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, kokoroSampleRate, &mono, AV_SAMPLE_FMT_S16,
            inputRate, 0, nullptr)
            < 0
        || swr_init(context) < 0) {
        swr_free(&context);
        throw std::runtime_error("The voice could not be resampled.");
    }
    // An upper bound with some room to spare; the vector is cut to the samples really produced at
    // the end.
    const int capacity = int(swr_get_out_samples(context, int(input.size()))) + 64;
    std::vector<float> output(static_cast<size_t>(capacity));
    auto* out = reinterpret_cast<std::uint8_t*>(output.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    int produced = swr_convert(context, &out, capacity, &in, int(input.size()));
    if (produced >= 0) {
        auto* tail = reinterpret_cast<std::uint8_t*>(output.data() + produced);
        // Null input drains the samples the resampler still holds back, without which the end of
        // the speech would be missing. They go right behind the first batch, into the room left.
        const int flushed = swr_convert(context, &tail, capacity - produced, nullptr, 0);
        // A failed drain is carried in `produced`, so that the context is freed before the throw
        // below.
        produced = flushed < 0 ? flushed : produced + flushed;
    }
    swr_free(&context);
    if (produced < 0) throw std::runtime_error("The voice could not be resampled.");
    output.resize(size_t(produced));
    return output;
}

} // namespace

void EspeakTtsEngine::build(const QString&)
{
    // The path is ignored and the rate dropped: nothing is loaded from a file here.
    EspeakWorker::sampleRateInJob();
}

QString EspeakTtsEngine::espeakVoice(const QString& voiceID, KokoroLanguage language)
{
    // espeak names British English "gmw/en" (language en-gb) and American English "gmw/en-US".
    const QString base = language == KokoroLanguage::americanEnglish ? QStringLiteral("gmw/en-US")
                                                                     : QStringLiteral("gmw/en");
    // An ID missing from the table gives an empty variant and so the plain base voice. bm_fable in
    // British English becomes "gmw/en+m2".
    const QString variant = variants().value(voiceID);
    return variant.isEmpty() ? base : base + QLatin1Char('+') + variant;
}

std::vector<float> EspeakTtsEngine::generate(const std::vector<float>&, KokoroLanguage language,
    const QString& voiceID, const QString& text, float speed)
{
    // Speed is applied as espeak's speaking rate, rounded to a whole number: 175 at 1.25 is 218.75
    // and gives 219. The resampling afterwards leaves the pace as it is.
    const int rate = int(std::lround(EspeakWorker::defaultRateInJob() * speed));
    const std::vector<std::int16_t> samples
        = EspeakWorker::speakInJob(text, espeakVoice(voiceID, language), rate);
    return resample(samples, EspeakWorker::sampleRateInJob());
}

} // namespace tavelo
