/*
 * Turns the sound of a movie into an AAC file by decoding it to interleaved float samples and
 * encoding them again. extractNarration first opens the movie only to learn its channel count and
 * length, then pulls chunks from an AudioDecoder by position and pushes them into an AacFile. That
 * class regroups them into frames of the encoder's size and muxes the resulting packets. Errors
 * travel as TranscriptionError exceptions.
 */
#include "media/NarrationExtractor.h"

#include "media/AudioDecoder.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"
#include "media/TranscriptionError.h"

#include <QFile>

#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

namespace tavelo {

namespace {

// Decoder output, encoder input and the encoder's time base share this rate, so one sample frame
// is one tick of pts_.
constexpr int kRate = 48000;
// Needn't match the encoder's frame size, because AacFile::write carries the remainder over in
// pending_.
constexpr int kChunk = 4096;

// Use one object per file: open(), any number of write() calls, then finish(), which drains the
// encoder so that it takes no more samples.
class AacFile {
public:
    void open(const QString& path, int channels);
    // Interleaved float samples.
    void write(const float* samples, int frames);
    void finish();

private:
    void encode(AVFrame* frame);
    void fail(int code) const;

    QString path_;
    ffmpeg::Output output_;
    ffmpeg::Codec encoder_;
    AVStream* stream_ = nullptr;
    ffmpeg::Packet packet_ { av_packet_alloc() };
    ffmpeg::Frame frame_ { av_frame_alloc() };
    int channels_ = 1;
    std::vector<float> pending_; // interleaved, less than one encoder frame
    // Start of the next encoder frame, in samples per channel.
    std::int64_t pts_ = 0;
};

// Always throws, so callers need no return after it.
void AacFile::fail(int code) const
{
    throw TranscriptionError::failed(
        QStringLiteral("Couldn't write %1: %2").arg(path_, ffmpeg::errorText(code)));
}

void AacFile::open(const QString& path, int channels)
{
    path_ = path;
    channels_ = channels;
    ffmpeg::sendLogToMediaCategory();
    AVFormatContext* format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    int rc = avformat_alloc_output_context2(&format, nullptr, "ipod", file.constData());
    if (rc < 0 || !format) fail(rc);
    output_.reset(format);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) fail(AVERROR_ENCODER_NOT_FOUND);
    encoder_.reset(avcodec_alloc_context3(aac));
    encoder_->sample_rate = kRate;
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->bit_rate = 64000 * channels;
    encoder_->time_base = AVRational { 1, kRate };
    av_channel_layout_default(&encoder_->ch_layout, channels);
    // Has to be set before avcodec_open2, which then puts the codec configuration in extradata for
    // the file header instead of in the stream.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(encoder_.get(), aac, nullptr)) < 0) fail(rc);
    stream_ = avformat_new_stream(format, nullptr);
    if (!stream_) fail(AVERROR(ENOMEM));
    // Copied after the encoder is opened, so that the extradata and frame size set there reach the
    // muxer.
    avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
    stream_->time_base = encoder_->time_base;
    if ((rc = avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0) fail(rc);
    if ((rc = avformat_write_header(format, nullptr)) < 0) fail(rc);
}

void AacFile::encode(AVFrame* frame)
{
    int rc = avcodec_send_frame(encoder_.get(), frame);
    if (rc < 0) fail(rc);
    for (;;) {
        rc = avcodec_receive_packet(encoder_.get(), packet_.get());
        // EAGAIN means the encoder wants more input; EOF comes once a null frame has drained it.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) fail(rc);
        // avformat_write_header may have replaced the stream's requested time base, so timestamps
        // are converted even though both started equal.
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // Takes over the packet's data and leaves packet_ blank for the next round.
        rc = av_interleaved_write_frame(output_.get(), packet_.get());
        if (rc < 0) fail(rc);
    }
}

void AacFile::write(const float* samples, int frames)
{
    pending_.insert(pending_.end(), samples, samples + size_t(frames) * size_t(channels_));
    const int size = encoder_->frame_size;
    while (int(pending_.size()) >= size * channels_) {
        // Unref also clears the fields, so they are all set again; the new buffer keeps samples
        // the encoder may still reference from being overwritten.
        av_frame_unref(frame_.get());
        frame_->nb_samples = size;
        frame_->format = encoder_->sample_fmt;
        frame_->sample_rate = kRate;
        av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
        if (av_frame_get_buffer(frame_.get(), 0) < 0) fail(AVERROR(ENOMEM));
        for (int c = 0; c < channels_; ++c) {
            // The encoder wants planar samples, one plane per channel.
            auto* plane = reinterpret_cast<float*>(frame_->data[c]);
            for (int i = 0; i < size; ++i)
                plane[i] = pending_[size_t(i * channels_ + c)];
        }
        frame_->pts = pts_;
        pts_ += size;
        pending_.erase(pending_.begin(), pending_.begin() + size * channels_);
        encode(frame_.get());
    }
}

void AacFile::finish()
{
    // The last frame is padded with silence: the encoder takes only whole frames.
    if (!pending_.empty()) {
        // For stereo and 1024-sample encoder frames, 1536 pending floats leave 512 missing, which
        // is 256 sample frames of silence.
        const size_t missing = size_t(encoder_->frame_size * channels_) - pending_.size();
        std::vector<float> silence(missing, 0.0f);
        write(silence.data(), int(missing) / channels_);
    }
    encode(nullptr);
    int rc = av_write_trailer(output_.get());
    if (rc < 0) fail(rc);
    // Closing flushes buffered output, so a late write error can still surface here.
    if ((rc = avio_closep(&output_->pb)) < 0) fail(rc);
}

} // namespace

void extractNarration(const QString& moviePath, const QString& outputPath)
{
    QString error;
    ffmpeg::Input movie = ffmpeg::openInput(moviePath, &error);
    if (!movie) throw TranscriptionError::failed(error);
    const int index = ffmpeg::streamIndex(movie.get(), AVMEDIA_TYPE_AUDIO, -1);
    if (index < 0) throw TranscriptionError::noAudio();
    const int channels = std::clamp(movie->streams[index]->codecpar->ch_layout.nb_channels, 1, 2);
    const double duration = movie->duration == AV_NOPTS_VALUE ? 0 : double(movie->duration) / AV_TIME_BASE;
    movie.reset();

    AudioDecoder decoder(kRate, channels);
    if (!decoder.open(moviePath, -1, &error)) throw TranscriptionError::failed(error);
    // Runs only after the movie has opened for decoding, so an unreadable movie leaves an existing
    // file alone.
    QFile::remove(outputPath);
    AacFile file;
    file.open(outputPath, channels);
    const std::int64_t total = std::llround(duration * kRate);
    std::vector<float> samples(size_t(kChunk) * size_t(channels));
    for (std::int64_t position = 0; position < total; position += kChunk) {
        // The last chunk is cut to the movie's length: 10 s is 480000 frames, so 117 full chunks
        // are followed by one of 768.
        const int frames = int(std::min<std::int64_t>(kChunk, total - position));
        decoder.read(position, frames, samples.data());
        file.write(samples.data(), frames);
    }
    file.finish();
}

} // namespace tavelo
