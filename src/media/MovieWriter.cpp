#include "media/MovieWriter.h"

#include "media/FfmpegLog.h"

#include <QFile>

#include <cmath>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tavelo {

namespace {

// Fine enough for any frame rate; with a millisecond base and B-frames a frame was lost on decode.
constexpr AVRational kTimeBase { 1, 90000 };
constexpr int kAudioChunk = 1024;

} // namespace

struct MovieWriter::Track {
    AVStream* stream = nullptr;
    ffmpeg::Codec codec;
    ffmpeg::Packet packet;
    ffmpeg::Frame frame;
    // Video
    ffmpeg::Frame borrowed; // points at a caller's planes that are already in the encoder's form
    ffmpeg::Scaler scaler;
    int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    std::int64_t lastPts = AV_NOPTS_VALUE;
    double keyPeriod = 1; // seconds between forced key frames
    double nextKey = 0;
    // Audio
    ffmpeg::Resampler resampler;
    ffmpeg::AudioFifo fifo;
    MovieAudioTrack input;
    std::int64_t samplesIn = 0; // appended by the caller
    std::int64_t samplesOut = 0; // handed to the encoder
    std::vector<std::uint8_t> silence;
};

MovieWriter::MovieWriter() = default;

MovieWriter::~MovieWriter()
{
    close();
}

bool MovieWriter::fail(QString* error, const QString& message)
{
    if (error) *error = message;
    return false;
}

void MovieWriter::close()
{
    if (!format_) return;
    video_.reset();
    audio_.clear();
    format_.reset();
}

bool MovieWriter::open(const MovieSettings& settings, QString* error)
{
    if (opened_) return fail(error, QStringLiteral("The movie writer is already open."));
    ffmpeg::sendLogToMediaCategory();
    settings_ = settings;
    if (settings.width < 2 || settings.height < 2 || settings.width % 2 || settings.height % 2)
        return fail(error,
            QStringLiteral("The movie size %1 × %2 is not a positive even size.")
                .arg(settings.width)
                .arg(settings.height));
    if (!(settings.frameRate > 0)) return fail(error, QStringLiteral("The frame rate must be positive."));

    const bool mp4 = settings.container == MovieContainer::faststartMp4;
    AVFormatContext* allocated = nullptr;
    const QByteArray path = QFile::encodeName(settings.path);
    int rc = avformat_alloc_output_context2(&allocated, nullptr, mp4 ? "mp4" : "mov", path.constData());
    if (rc < 0 || !allocated)
        return fail(error, QStringLiteral("Couldn't create the movie: %1").arg(ffmpeg::errorText(rc)));
    format_.reset(allocated);
    AVFormatContext* format = format_.get();

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) return fail(error, QStringLiteral("The H.264 encoder (libx264) is not available."));
    video_ = std::make_unique<Track>();
    Track& v = *video_;
    v.codec.reset(avcodec_alloc_context3(h264));
    if (!v.codec) return fail(error, QStringLiteral("Out of memory for the H.264 encoder."));
    v.codec->width = settings.width;
    v.codec->height = settings.height;
    v.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    v.codec->time_base = kTimeBase;
    v.codec->framerate = av_d2q(settings.frameRate, 100000);
    v.codec->gop_size
        = settings.keyInterval > 0 ? settings.keyInterval : std::max(1, int(std::lround(settings.frameRate)));
    v.codec->keyint_min = v.codec->gop_size;
    v.codec->thread_count = std::max(0, settings.threads);
    // Key frames follow the clock, not the frame count, so that frames missed by a live capture
    // do not stretch the distance between them.
    v.keyPeriod = v.codec->gop_size / settings.frameRate;
    v.codec->colorspace = AVCOL_SPC_BT709;
    v.codec->color_primaries = AVCOL_PRI_BT709;
    v.codec->color_trc = AVCOL_TRC_BT709;
    v.codec->color_range = AVCOL_RANGE_MPEG;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) v.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", settings.preset.toUtf8().constData(), 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    av_dict_set(&options, "crf", QByteArray::number(settings.crf).constData(), 0);
    rc = avcodec_open2(v.codec.get(), h264, &options);
    av_dict_free(&options);
    if (rc < 0)
        return fail(error, QStringLiteral("Couldn't start the H.264 encoder: %1").arg(ffmpeg::errorText(rc)));
    v.stream = avformat_new_stream(format, nullptr);
    avcodec_parameters_from_context(v.stream->codecpar, v.codec.get());
    v.stream->time_base = kTimeBase;
    v.packet.reset(av_packet_alloc());
    v.frame.reset(av_frame_alloc());
    v.borrowed.reset(av_frame_alloc());
    if (!v.packet || !v.frame || !v.borrowed)
        return fail(error, QStringLiteral("Out of memory for video frames."));
    v.frame->format = AV_PIX_FMT_YUV420P;
    v.frame->width = settings.width;
    v.frame->height = settings.height;
    // FFmpeg's own planes (lines aligned, room after them) are what swscale converts into here: its
    // vector code writes whole blocks past the end of a line.
    if ((rc = av_frame_get_buffer(v.frame.get(), 0)) < 0)
        return fail(error, QStringLiteral("Out of memory for video frames: %1").arg(ffmpeg::errorText(rc)));

    for (const MovieAudioTrack& input : settings.audioTracks) {
        const bool aac = settings.audioCodec == MovieAudioCodec::aac;
        const AVCodec* codec = avcodec_find_encoder(aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S16LE);
        if (!codec || input.channels < 1 || input.sampleRate < 1)
            return fail(error, QStringLiteral("Unsupported audio track."));
        auto track = std::make_unique<Track>();
        Track& a = *track;
        a.input = input;
        a.codec.reset(avcodec_alloc_context3(codec));
        if (!a.codec) return fail(error, QStringLiteral("Out of memory for audio."));
        a.codec->sample_rate = input.sampleRate;
        av_channel_layout_default(&a.codec->ch_layout, input.channels);
        a.codec->sample_fmt = aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        a.codec->time_base = AVRational { 1, input.sampleRate };
        if (aac) a.codec->bit_rate = settings.audioBitRate;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) a.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((rc = avcodec_open2(a.codec.get(), codec, nullptr)) < 0)
            return fail(
                error, QStringLiteral("Couldn't start the audio encoder: %1").arg(ffmpeg::errorText(rc)));
        a.stream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(a.stream->codecpar, a.codec.get());
        a.stream->time_base = a.codec->time_base;
        a.packet.reset(av_packet_alloc());
        a.frame.reset(av_frame_alloc());
        if (!a.packet || !a.frame) return fail(error, QStringLiteral("Out of memory for audio."));
        const AVSampleFormat inFormat
            = input.sampleFormat == MovieSampleFormat::float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
        SwrContext* resampler = nullptr;
        swr_alloc_set_opts2(&resampler, &a.codec->ch_layout, a.codec->sample_fmt, input.sampleRate,
            &a.codec->ch_layout, inFormat, input.sampleRate, 0, nullptr);
        a.resampler.reset(resampler);
        if (!a.resampler || swr_init(a.resampler.get()) < 0)
            return fail(error, QStringLiteral("Couldn't set up the audio conversion."));
        a.fifo.reset(av_audio_fifo_alloc(a.codec->sample_fmt, input.channels, kAudioChunk * 4));
        if (!a.fifo) return fail(error, QStringLiteral("Out of memory for audio."));
        a.silence.assign(size_t(kAudioChunk) * input.channels * av_get_bytes_per_sample(inFormat), 0);
        audio_.push_back(std::move(track));
    }

    if ((rc = avio_open(&format->pb, path.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail(
            error, QStringLiteral("Couldn't create %1: %2").arg(settings.path, ffmpeg::errorText(rc)));
    options = nullptr;
    if (settings.container == MovieContainer::fragmentedMov) {
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        // Half-second fragments (also between key frames) bound what a crash can lose.
        av_dict_set(&options, "frag_duration", "500000", 0);
        // Each fragment reaches the file whole, not partly held back in the I/O buffer.
        format->flush_packets = 1;
    } else if (mp4)
        av_dict_set(&options, "movflags", "+faststart", 0);
    av_dict_set(&options, "video_track_timescale", "90000", 0);
    rc = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (rc < 0)
        return fail(error, QStringLiteral("Couldn't write %1: %2").arg(settings.path, ffmpeg::errorText(rc)));
    opened_ = true;
    return true;
}

bool MovieWriter::encode(Track& track, AVFrame* frame, QString* error)
{
    AVFormatContext* format = format_.get();
    AVPacket* packet = track.packet.get();
    int rc = avcodec_send_frame(track.codec.get(), frame);
    if (rc < 0) return fail(error, QStringLiteral("Encoding failed: %1").arg(ffmpeg::errorText(rc)));
    while (true) {
        rc = avcodec_receive_packet(track.codec.get(), packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return fail(error, QStringLiteral("Encoding failed: %1").arg(ffmpeg::errorText(rc)));
        av_packet_rescale_ts(packet, track.codec->time_base, track.stream->time_base);
        if (&track == video_.get() && packet->duration <= 0)
            packet->duration = std::max<std::int64_t>(1, std::llround(90000 / settings_.frameRate));
        packet->stream_index = track.stream->index;
        std::lock_guard lock(muxLock_);
        // Fragmented recordings are fed live by sources that may stall (an idle sound monitor), so
        // packets go straight to the muxer rather than waiting to be interleaved.
        rc = settings_.container == MovieContainer::fragmentedMov
            ? av_write_frame(format, packet)
            : av_interleaved_write_frame(format, packet);
        av_packet_unref(packet);
        if (rc >= 0 && format->pb && format->pb->error < 0) rc = format->pb->error;
        if (rc < 0)
            return fail(
                error, QStringLiteral("Couldn't write %1: %2").arg(settings_.path, ffmpeg::errorText(rc)));
    }
}

bool MovieWriter::writeVideo(const VideoFrame& frame, double seconds, QString* error)
{
    if (!opened_ || finished_) return fail(error, QStringLiteral("The movie is not open."));
    Track& v = *video_;
    const std::int64_t pts = std::llround(seconds * kTimeBase.den);
    if (v.lastPts != AV_NOPTS_VALUE && pts <= v.lastPts) return true;
    if (frame.keepAlive && frame.pixelFormat == AV_PIX_FMT_YUV420P && frame.width == v.codec->width
        && frame.height == v.codec->height)
        return writeBorrowed(frame, pts, seconds, error);
    if (!v.scaler || v.scalerWidth != frame.width || v.scalerHeight != frame.height
        || v.scalerFormat != frame.pixelFormat) {
        v.scaler.reset(sws_getContext(frame.width, frame.height, AVPixelFormat(frame.pixelFormat),
            v.codec->width, v.codec->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!v.scaler) return fail(error, QStringLiteral("Unsupported picture format."));
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        int* inv = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(
            v.scaler.get(), &inv, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
        sws_setColorspaceDetails(
            v.scaler.get(), coefficients, srcRange, coefficients, 0, brightness, contrast, saturation);
        v.scalerWidth = frame.width;
        v.scalerHeight = frame.height;
        v.scalerFormat = frame.pixelFormat;
    }
    int rc = av_frame_make_writable(v.frame.get());
    if (rc < 0)
        return fail(error, QStringLiteral("Out of memory for video frames: %1").arg(ffmpeg::errorText(rc)));
    sws_scale(v.scaler.get(), frame.data, frame.linesize, 0, frame.height, v.frame->data, v.frame->linesize);
    return encodePicture(v.frame.get(), pts, seconds, error);
}

bool MovieWriter::encodePicture(AVFrame* frame, std::int64_t pts, double seconds, QString* error)
{
    Track& v = *video_;
    frame->pts = pts;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (seconds >= v.nextKey) {
        frame->pict_type = AV_PICTURE_TYPE_I;
        while (v.nextKey <= seconds)
            v.nextKey += v.keyPeriod;
    }
    v.lastPts = pts;
    return encode(v, frame, error);
}

namespace {

void releaseKeepAlive(void* keepAlive, std::uint8_t*)
{
    delete static_cast<std::shared_ptr<const void>*>(keepAlive);
}

} // namespace

bool MovieWriter::writeBorrowed(const VideoFrame& frame, std::int64_t pts, double seconds, QString* error)
{
    AVFrame* borrowed = video_->borrowed.get();
    av_frame_unref(borrowed);
    borrowed->format = AV_PIX_FMT_YUV420P;
    borrowed->width = frame.width;
    borrowed->height = frame.height;
    for (int i = 0; i < 3; ++i) {
        borrowed->data[i] = const_cast<std::uint8_t*>(frame.data[i]);
        borrowed->linesize[i] = frame.linesize[i];
    }
    // The encoder keeps a reference rather than a copy; the caller's planes are let go of with it.
    auto* keepAlive = new std::shared_ptr<const void>(frame.keepAlive);
    borrowed->buf[0] = av_buffer_create(borrowed->data[0], size_t(frame.linesize[0]) * size_t(frame.height),
        releaseKeepAlive, keepAlive, AV_BUFFER_FLAG_READONLY);
    if (!borrowed->buf[0]) {
        delete keepAlive;
        return fail(error, QStringLiteral("Out of memory for video frames."));
    }
    const bool ok = encodePicture(borrowed, pts, seconds, error);
    av_frame_unref(borrowed);
    return ok;
}

bool MovieWriter::writeVideo(const QImage& image, double seconds, QString* error)
{
    QImage bgra = image;
    if (bgra.format() != QImage::Format_RGB32 && bgra.format() != QImage::Format_ARGB32
        && bgra.format() != QImage::Format_ARGB32_Premultiplied)
        bgra = image.convertToFormat(QImage::Format_ARGB32);
    VideoFrame frame;
    frame.data[0] = bgra.constBits();
    frame.linesize[0] = int(bgra.bytesPerLine());
    frame.width = bgra.width();
    frame.height = bgra.height();
    frame.pixelFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;
    return writeVideo(frame, seconds, error);
}

double MovieWriter::lastVideoTime() const
{
    if (!video_ || video_->lastPts == AV_NOPTS_VALUE) return -1;
    return double(video_->lastPts) / kTimeBase.den;
}

bool MovieWriter::feedAudio(int index, const void* data, int frames, bool silence, QString* error)
{
    if (!opened_ || finished_) return fail(error, QStringLiteral("The movie is not open."));
    if (index < 0 || index >= int(audio_.size())) return fail(error, QStringLiteral("No such audio track."));
    Track& a = *audio_[size_t(index)];
    const std::uint8_t* in[1] = { static_cast<const std::uint8_t*>(data) };
    int remaining = frames;
    while (remaining > 0) {
        const int chunk = silence ? std::min(remaining, kAudioChunk) : remaining;
        if (silence) in[0] = a.silence.data();
        uint8_t** converted = nullptr;
        if (av_samples_alloc_array_and_samples(
                &converted, nullptr, a.input.channels, chunk, a.codec->sample_fmt, 0)
            < 0)
            return fail(error, QStringLiteral("Out of memory for audio."));
        const int out = swr_convert(a.resampler.get(), converted, chunk, in, chunk);
        if (out > 0) av_audio_fifo_write(a.fifo.get(), reinterpret_cast<void**>(converted), out);
        av_freep(&converted[0]);
        av_freep(&converted);
        if (out < 0) return fail(error, QStringLiteral("Audio conversion failed."));
        remaining -= chunk;
        a.samplesIn += chunk;
        while (av_audio_fifo_size(a.fifo.get()) >= kAudioChunk) {
            av_frame_unref(a.frame.get());
            a.frame->nb_samples = kAudioChunk;
            a.frame->format = a.codec->sample_fmt;
            a.frame->sample_rate = a.codec->sample_rate;
            av_channel_layout_copy(&a.frame->ch_layout, &a.codec->ch_layout);
            if (av_frame_get_buffer(a.frame.get(), 0) < 0)
                return fail(error, QStringLiteral("Out of memory for audio."));
            av_audio_fifo_read(a.fifo.get(), reinterpret_cast<void**>(a.frame->data), kAudioChunk);
            a.frame->pts = a.samplesOut;
            a.samplesOut += kAudioChunk;
            if (!encode(a, a.frame.get(), error)) return false;
        }
    }
    return true;
}

bool MovieWriter::writeAudio(int track, const void* interleaved, int frames, QString* error)
{
    return feedAudio(track, interleaved, frames, false, error);
}

bool MovieWriter::writeSilence(int track, std::int64_t frames, QString* error)
{
    while (frames > 0) {
        const int chunk = int(std::min<std::int64_t>(frames, 1 << 20));
        if (!feedAudio(track, nullptr, chunk, true, error)) return false;
        frames -= chunk;
    }
    return true;
}

std::int64_t MovieWriter::audioFramesWritten(int track) const
{
    if (track < 0 || track >= int(audio_.size())) return 0;
    return audio_[size_t(track)]->samplesIn;
}

bool MovieWriter::finish(QString* error)
{
    if (!opened_) return fail(error, QStringLiteral("The movie is not open."));
    if (finished_) return true;
    finished_ = true;
    AVFormatContext* format = format_.get();
    bool ok = true;
    QString problem;
    for (auto& a : audio_) {
        const int left = av_audio_fifo_size(a->fifo.get());
        if (left > 0 && ok) {
            // The last chunk is padded with silence: not every encoder takes a short last frame.
            av_frame_unref(a->frame.get());
            a->frame->nb_samples = kAudioChunk;
            a->frame->format = a->codec->sample_fmt;
            a->frame->sample_rate = a->codec->sample_rate;
            av_channel_layout_copy(&a->frame->ch_layout, &a->codec->ch_layout);
            av_frame_get_buffer(a->frame.get(), 0);
            av_samples_set_silence(a->frame->data, 0, kAudioChunk, a->input.channels, a->codec->sample_fmt);
            av_audio_fifo_read(a->fifo.get(), reinterpret_cast<void**>(a->frame->data), left);
            a->frame->pts = a->samplesOut;
            a->samplesOut += kAudioChunk;
            ok = encode(*a, a->frame.get(), &problem);
        }
        if (ok) ok = encode(*a, nullptr, &problem);
    }
    if (ok) ok = encode(*video_, nullptr, &problem);
    if (ok) {
        std::lock_guard lock(muxLock_);
        const int rc = av_write_trailer(format);
        if (rc < 0 || (format->pb && format->pb->error < 0))
            ok = fail(&problem,
                QStringLiteral("Couldn't finish %1: %2")
                    .arg(settings_.path, ffmpeg::errorText(rc < 0 ? rc : format->pb->error)));
    }
    if (format->pb) {
        avio_flush(format->pb);
        if (format->pb->error < 0 && ok)
            ok = fail(&problem,
                QStringLiteral("Couldn't write %1: %2")
                    .arg(settings_.path, ffmpeg::errorText(format->pb->error)));
    }
    close();
    if (!ok) return fail(error, problem);
    if (settings_.container == MovieContainer::fragmentedMov) {
        const QString plain = settings_.path + QStringLiteral(".finishing.mov");
        // A failed rewrite keeps the fragmented movie, which plays as it is.
        if (remuxMovie(settings_.path, plain, nullptr)) {
            if (::rename(QFile::encodeName(plain).constData(), QFile::encodeName(settings_.path).constData())
                != 0)
                QFile::remove(plain);
        } else {
            QFile::remove(plain);
        }
    }
    return true;
}

bool remuxMovie(const QString& from, const QString& to, QString* error)
{
    ffmpeg::sendLogToMediaCategory();
    const QByteArray inPath = QFile::encodeName(from);
    const QByteArray outPath = QFile::encodeName(to);
    QString problem;
    ffmpeg::Input in;
    ffmpeg::Output out;
    const ffmpeg::Packet owned(av_packet_alloc());
    AVPacket* packet = owned.get();
    int rc = packet ? 0 : AVERROR(ENOMEM);
    if (rc >= 0) {
        AVFormatContext* opened = nullptr;
        rc = avformat_open_input(&opened, inPath.constData(), nullptr, nullptr);
        in.reset(opened); // null when the open failed, which then freed it
    }
    if (rc >= 0) rc = avformat_find_stream_info(in.get(), nullptr);
    if (rc >= 0) {
        AVFormatContext* allocated = nullptr;
        rc = avformat_alloc_output_context2(&allocated, nullptr, "mov", outPath.constData());
        out.reset(allocated);
    }
    std::vector<int> map;
    if (rc >= 0) {
        for (unsigned i = 0; i < in->nb_streams && rc >= 0; ++i) {
            AVStream* stream = avformat_new_stream(out.get(), nullptr);
            rc = avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar);
            stream->codecpar->codec_tag = 0;
            stream->time_base = in->streams[i]->time_base;
            map.push_back(stream->index);
        }
    }
    if (rc >= 0) rc = avio_open(&out->pb, outPath.constData(), AVIO_FLAG_WRITE);
    if (rc >= 0) {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "video_track_timescale", "90000", 0);
        rc = avformat_write_header(out.get(), &options);
        av_dict_free(&options);
    }
    while (rc >= 0) {
        rc = av_read_frame(in.get(), packet);
        if (rc == AVERROR_EOF) {
            rc = av_write_trailer(out.get());
            break;
        }
        if (rc < 0) break;
        const int index = map[size_t(packet->stream_index)];
        av_packet_rescale_ts(
            packet, in->streams[packet->stream_index]->time_base, out->streams[index]->time_base);
        packet->stream_index = index;
        packet->pos = -1;
        rc = av_interleaved_write_frame(out.get(), packet);
        av_packet_unref(packet);
    }
    if (rc >= 0 && out && out->pb && out->pb->error < 0) rc = out->pb->error;
    if (rc < 0) problem = QStringLiteral("Couldn't rewrite %1: %2").arg(from, ffmpeg::errorText(rc));
    if (rc < 0) {
        if (error) *error = problem;
        return false;
    }
    return true;
}

} // namespace tavelo
