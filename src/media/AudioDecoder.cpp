#include "media/AudioDecoder.h"

#include "media/FfmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavelo {

namespace {

// A read this far ahead of what is decoded decodes forward rather than seeking.
constexpr double kForwardReach = 1.0;
// Seeks land this much before the position, so that the decoder is primed when it gets there.
constexpr double kSeekMargin = 0.2;

} // namespace

AudioDecoder::AudioDecoder(int sampleRate, int channels)
    : rate_(std::max(1, sampleRate))
    , channels_(std::max(1, channels))
{
}

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::open(const QString& path, int stream, QString* error)
{
    ffmpeg::Input input = ffmpeg::openInput(path, error);
    if (!input) return false;
    const int index = ffmpeg::streamIndex(input.get(), AVMEDIA_TYPE_AUDIO, stream);
    if (index < 0) {
        if (error) *error = QStringLiteral("%1 has no sound.").arg(path);
        return false;
    }
    ffmpeg::Codec decoder = ffmpeg::openDecoder(input.get(), index, 1);
    if (!decoder) {
        if (error) *error = QStringLiteral("The sound of %1 cannot be decoded.").arg(path);
        return false;
    }
    ffmpeg::readOnlyStream(input.get(), index);
    stream_ = index;
    format_ = std::move(input);
    decoder_ = std::move(decoder);
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    return packet_ && frame_;
}

void AudioDecoder::seek(std::int64_t position)
{
    ++seeks_;
    AVStream* stream = format_->streams[stream_];
    const double start
        = format_->start_time == AV_NOPTS_VALUE ? 0 : double(format_->start_time) / AV_TIME_BASE;
    const double seconds = std::max(0.0, double(position) / rate_ - kSeekMargin) + start;
    const auto ts = std::int64_t(std::floor(seconds / av_q2d(stream->time_base)));
    if (av_seek_frame(format_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format_.get(), stream_, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    avcodec_flush_buffers(decoder_.get());
    resampler_.reset();
    buffer_.clear();
    placed_ = ended_ = draining_ = false;
}

bool AudioDecoder::convert(const AVFrame* frame)
{
    if (!resampler_) {
        AVChannelLayout output {};
        av_channel_layout_default(&output, channels_);
        // Movies often leave the layout unnamed; the resampler needs one to mix.
        AVChannelLayout input {};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&input, frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&input, &frame->ch_layout) < 0)
            return false;
        SwrContext* resampler = nullptr;
        const int rc = swr_alloc_set_opts2(&resampler, &output, AV_SAMPLE_FMT_FLT, rate_, &input,
            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        resampler_.reset(resampler);
        av_channel_layout_uninit(&input);
        av_channel_layout_uninit(&output);
        if (rc < 0 || swr_init(resampler_.get()) < 0) {
            resampler_.reset();
            return false;
        }
    }
    if (!placed_) {
        const std::int64_t pts
            = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        const double seconds = pts == AV_NOPTS_VALUE
            ? 0
            : ffmpeg::streamSeconds(format_.get(), format_->streams[stream_], pts);
        bufferStart_ = std::llround(seconds * rate_);
        placed_ = true;
    }
    const int capacity = swr_get_out_samples(resampler_.get(), frame->nb_samples);
    if (capacity <= 0) return true;
    const size_t used = buffer_.size();
    buffer_.resize(used + size_t(capacity) * size_t(channels_));
    auto* out = reinterpret_cast<std::uint8_t*>(buffer_.data() + used);
    const int produced = swr_convert(resampler_.get(), &out, capacity,
        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    buffer_.resize(used + size_t(std::max(0, produced)) * size_t(channels_));
    return produced >= 0;
}

bool AudioDecoder::decodeMore()
{
    while (!ended_) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received >= 0) {
            const bool ok = convert(frame_.get());
            av_frame_unref(frame_.get());
            if (ok) return true;
            continue;
        }
        if (received == AVERROR_EOF) break;
        if (received != AVERROR(EAGAIN)) continue;
        if (draining_) break;
        if (av_read_frame(format_.get(), packet_.get()) < 0) {
            draining_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }
    ended_ = true;
    return false;
}

void AudioDecoder::read(std::int64_t position, int frames, float* out)
{
    std::fill(out, out + size_t(std::max(0, frames)) * size_t(channels_), 0.0f);
    if (!decoder_ || frames <= 0) return;
    const std::int64_t end = position + frames;
    const std::int64_t bufferedEnd = bufferStart_ + std::int64_t(buffer_.size()) / channels_;
    const bool started = placed_ || ended_ || seeks_ > 0;
    if (started && (position < bufferStart_ || position > bufferedEnd + std::int64_t(kForwardReach * rate_)))
        seek(position);
    else if (!started && position > std::int64_t(kForwardReach * rate_))
        seek(position);

    while (!ended_ && (!placed_ || bufferStart_ + std::int64_t(buffer_.size()) / channels_ < end)) {
        if (!decodeMore()) break;
        // Samples before the position are no longer needed (reads move forward).
        const std::int64_t stale
            = std::min<std::int64_t>(position - bufferStart_, std::int64_t(buffer_.size()) / channels_);
        if (placed_ && stale > 0) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + stale * channels_);
            bufferStart_ += stale;
        }
    }
    const std::int64_t available = bufferStart_ + std::int64_t(buffer_.size()) / channels_;
    const std::int64_t from = std::max(position, bufferStart_);
    const std::int64_t to = std::min(end, available);
    if (to > from)
        std::memcpy(out + (from - position) * channels_, buffer_.data() + (from - bufferStart_) * channels_,
            size_t(to - from) * size_t(channels_) * sizeof(float));
    const std::int64_t stale = std::min<std::int64_t>(
        std::max<std::int64_t>(0, to - bufferStart_), std::int64_t(buffer_.size()) / channels_);
    if (stale > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + stale * channels_);
        bufferStart_ += stale;
    }
}

} // namespace tavelo
