#include "media/VoiceAnalysis.h"

#include "core/JobQueue.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"
#include "media/VoiceFramer.h"

#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace tavelo {

namespace {

// Leading silence is fed for real, so an absurd start time in a damaged file must not run for
// ever: no recording is longer than a day.
constexpr std::int64_t kMaxLeadingSilence = std::int64_t(24) * 60 * 60 * kVoiceSampleRate;

class VoiceReader {
public:
    VoiceTrack read(const QString& moviePath);

private:
    bool open(const QString& moviePath);
    bool decodeAll();
    bool receiveFrames();
    bool convert(const AVFrame* frame);

    ffmpeg::Input format_;
    ffmpeg::Codec decoder_;
    ffmpeg::Resampler resampler_;
    ffmpeg::Packet packet_ { av_packet_alloc() };
    ffmpeg::Frame frame_ { av_frame_alloc() };
    std::vector<std::int16_t> converted_;
    VoiceFramer framer_;
    int stream_ = -1;
    bool firstFrame_ = true;
    std::int64_t skip_ = 0;
};

VoiceTrack VoiceReader::read(const QString& moviePath)
{
    if (!packet_ || !frame_ || !open(moviePath)) return {};
    if (!decodeAll()) return {};
    return framer_.track();
}

bool VoiceReader::open(const QString& moviePath)
{
    format_ = ffmpeg::openInput(moviePath, nullptr);
    if (!format_) return false;
    AVFormatContext* format = format_.get();

    stream_ = ffmpeg::streamIndex(format, AVMEDIA_TYPE_AUDIO, -1);
    if (stream_ < 0) return false;
    ffmpeg::readOnlyStream(format, stream_);

    const AVCodecParameters* parameters = format->streams[stream_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return false;
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), parameters) < 0) return false;
    decoder_->pkt_timebase = format->streams[stream_]->time_base;
    return avcodec_open2(decoder_.get(), codec, nullptr) >= 0;
}

bool VoiceReader::decodeAll()
{
    while (av_read_frame(format_.get(), packet_.get()) >= 0) {
        const bool ours = packet_->stream_index == stream_;
        const int sent = ours ? avcodec_send_packet(decoder_.get(), packet_.get()) : 0;
        av_packet_unref(packet_.get());
        // A damaged packet is skipped like a buffer without data; the rest still counts.
        if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
        if (ours && !receiveFrames()) return false;
    }
    avcodec_send_packet(decoder_.get(), nullptr);
    if (!receiveFrames()) return false;
    // Samples the resampler still holds back.
    return !resampler_ || convert(nullptr);
}

bool VoiceReader::receiveFrames()
{
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
        if (received < 0) return true; // a frame that does not decode is left out
        const bool ok = convert(frame_.get());
        av_frame_unref(frame_.get());
        if (!ok) return false;
    }
}

bool VoiceReader::convert(const AVFrame* frame)
{
    if (frame && firstFrame_) {
        firstFrame_ = false;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        // Movies often leave the layout unnamed; the resampler needs one to mix down.
        AVChannelLayout input {};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&input, frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&input, &frame->ch_layout) < 0)
            return false;
        SwrContext* swr = nullptr;
        const int allocated = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kVoiceSampleRate, &input,
            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&input);
        if (allocated < 0) return false;
        resampler_.reset(swr);
        if (swr_init(swr) < 0) return false;

        // Frame i stands for recording time i × 266 / 16000 s: when the sound starts after the
        // movie does, the gap is silence, or the mouth would move ahead of the voice.
        const AVStream* stream = format_->streams[stream_];
        const std::int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            const std::int64_t movieStart = format_->start_time == AV_NOPTS_VALUE ? 0 : format_->start_time;
            const std::int64_t start = av_rescale_q(pts, stream->time_base, AVRational { 1, AV_TIME_BASE });
            const std::int64_t lead = av_rescale_q(
                start - movieStart, AVRational { 1, AV_TIME_BASE }, AVRational { 1, kVoiceSampleRate });
            if (lead > 0)
                framer_.addSilence(std::min(lead, kMaxLeadingSilence));
            else
                skip_ = -lead; // sound from before the movie's start is not part of the recording
        }
    }
    if (!resampler_) return true;

    const int capacity = swr_get_out_samples(resampler_.get(), frame ? frame->nb_samples : 0);
    if (capacity < 0) return false;
    if (capacity == 0) return true;
    converted_.resize(std::size_t(capacity));
    auto* out = reinterpret_cast<std::uint8_t*>(converted_.data());
    const int produced = swr_convert(resampler_.get(), &out, capacity,
        frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
        frame ? frame->nb_samples : 0);
    if (produced < 0) return false;
    std::span<const std::int16_t> samples(converted_.data(), std::size_t(produced));
    const auto skipped = std::size_t(std::min<std::int64_t>(skip_, produced));
    skip_ -= std::int64_t(skipped);
    framer_.addSamples(samples.subspan(skipped));
    return true;
}

} // namespace

VoiceTrack readVoiceTrack(const QString& moviePath)
{
    return VoiceReader().read(moviePath);
}

QFuture<VoiceTrack> analyzeVoice(const QString& moviePath)
{
    return runOnWorkerPool([moviePath] { return readVoiceTrack(moviePath); });
}

} // namespace tavelo
