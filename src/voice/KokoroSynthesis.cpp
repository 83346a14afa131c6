#include "voice/KokoroSynthesis.h"

#include "media/FfmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavelo {

KokoroLanguage kokoroLanguage(const QString& voiceID)
{
    return voiceID.startsWith(QLatin1Char('a')) ? KokoroLanguage::americanEnglish
                                                : KokoroLanguage::britishEnglish;
}

std::vector<float> resampleToKokoroRate(std::span<const std::int16_t> input, int inputRate)
{
    if (input.empty()) return {};
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    SwrContext* allocated = nullptr;
    const int rc = swr_alloc_set_opts2(&allocated, &mono, AV_SAMPLE_FMT_FLT, kKokoroSampleRate, &mono,
        AV_SAMPLE_FMT_S16, inputRate, 0, nullptr);
    const ffmpeg::Resampler resampler(allocated);
    SwrContext* context = resampler.get();
    if (rc < 0 || swr_init(context) < 0) throw std::runtime_error("The voice could not be resampled.");
    const int capacity = int(swr_get_out_samples(context, int(input.size()))) + 64;
    std::vector<float> output(static_cast<size_t>(capacity));
    auto* out = reinterpret_cast<std::uint8_t*>(output.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    int produced = swr_convert(context, &out, capacity, &in, int(input.size()));
    if (produced >= 0) {
        auto* tail = reinterpret_cast<std::uint8_t*>(output.data() + produced);
        const int flushed = swr_convert(context, &tail, capacity - produced, nullptr, 0);
        produced = flushed < 0 ? flushed : produced + flushed;
    }
    if (produced < 0) throw std::runtime_error("The voice could not be resampled.");
    output.resize(size_t(produced));
    return output;
}

void normalisePeak(std::vector<float>& samples)
{
    float peak = 0;
    for (float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    if (peak <= 0.001f) return;
    const float gain = std::min(8.0f, 0.89f / peak);
    for (float& sample : samples)
        sample *= gain;
}

} // namespace tavelo
