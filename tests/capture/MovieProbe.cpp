#include "capture/MovieProbe.h"

#include "media/FfmpegLog.h"
#include "media/ScalerImage.h"

#include <QFile>

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tavelo::test {

namespace {

struct Input {
    AVFormatContext* format = nullptr;
    explicit Input(const QString& path)
    {
        ffmpeg::sendLogToMediaCategory();
        const QByteArray name = QFile::encodeName(path);
        if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0) {
            format = nullptr;
            return;
        }
        if (avformat_find_stream_info(format, nullptr) < 0) avformat_close_input(&format);
    }
    ~Input() { avformat_close_input(&format); }
};

struct Decoder {
    AVCodecContext* codec = nullptr;
    Decoder(AVStream* stream)
    {
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, stream->codecpar);
        codec->pkt_timebase = stream->time_base;
        if (avcodec_open2(codec, decoder, nullptr) < 0) avcodec_free_context(&codec);
    }
    ~Decoder() { avcodec_free_context(&codec); }
};

int streamIndex(AVFormatContext* format, AVMediaType type, int nth)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type != type) continue;
        if (nth-- == 0) return int(i);
    }
    return -1;
}

// Calls `onFrame` for every decoded frame of the stream; stops when it returns false.
template <typename F> void decodeStream(AVFormatContext* format, int index, F onFrame)
{
    Decoder decoder(format->streams[index]);
    if (!decoder.codec) return;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool go = true;
    auto drain = [&] {
        while (go && avcodec_receive_frame(decoder.codec, frame) >= 0) {
            go = onFrame(frame);
            av_frame_unref(frame);
        }
    };
    while (go && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.codec, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    if (go) {
        avcodec_send_packet(decoder.codec, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

QImage toImage(const AVFrame* frame)
{
    QImage image = scalerImage(QSize(frame->width, frame->height));
    if (image.isNull()) return {};
    SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
        frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int* coefficients = sws_getCoefficients(space);
    sws_setColorspaceDetails(
        sws, coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0, 1 << 16, 1 << 16);
    uint8_t* data[4] = { image.bits(), nullptr, nullptr, nullptr };
    int linesize[4] = { int(image.bytesPerLine()), 0, 0, 0 };
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, data, linesize);
    sws_freeContext(sws);
    return image;
}

} // namespace

int ProbedMovie::audioCount() const
{
    int count = 0;
    for (const auto& stream : streams)
        count += stream.video ? 0 : 1;
    return count;
}

ProbedMovie probeMovie(const QString& path)
{
    ProbedMovie movie;
    Input input(path);
    if (!input.format) {
        movie.error = QStringLiteral("unreadable");
        return movie;
    }
    movie.ok = true;
    movie.duration = input.format->duration > 0 ? double(input.format->duration) / AV_TIME_BASE : 0;
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        const AVCodecParameters* par = input.format->streams[i]->codecpar;
        ProbedStream stream;
        stream.video = par->codec_type == AVMEDIA_TYPE_VIDEO;
        stream.codec = QString::fromUtf8(avcodec_get_name(par->codec_id));
        stream.width = par->width;
        stream.height = par->height;
        stream.sampleRate = par->sample_rate;
        stream.channels = par->ch_layout.nb_channels;
        movie.streams.push_back(stream);
    }
    return movie;
}

QImage frameAt(const QString& path, double seconds)
{
    Input input(path);
    if (!input.format) return {};
    const int index = streamIndex(input.format, AVMEDIA_TYPE_VIDEO, 0);
    if (index < 0) return {};
    const AVRational base = input.format->streams[index]->time_base;
    QImage result;
    decodeStream(input.format, index, [&](AVFrame* frame) {
        const double t = frame->best_effort_timestamp * av_q2d(base);
        if (t > seconds + 1e-6 && !result.isNull()) return false;
        result = toImage(frame);
        return true;
    });
    return result;
}

std::vector<DecodedFrame> decodeFrames(const QString& path)
{
    std::vector<DecodedFrame> frames;
    Input input(path);
    if (!input.format) return frames;
    const int index = streamIndex(input.format, AVMEDIA_TYPE_VIDEO, 0);
    if (index < 0) return frames;
    const AVRational base = input.format->streams[index]->time_base;
    decodeStream(input.format, index, [&](AVFrame* frame) {
        frames.push_back({ frame->best_effort_timestamp * av_q2d(base), toImage(frame) });
        return true;
    });
    return frames;
}

double decodableVideoSeconds(const QString& path)
{
    Input input(path);
    if (!input.format) return 0;
    const int index = streamIndex(input.format, AVMEDIA_TYPE_VIDEO, 0);
    if (index < 0) return 0;
    AVStream* stream = input.format->streams[index];
    double last = -1;
    int count = 0;
    decodeStream(input.format, index, [&](AVFrame* frame) {
        last = std::max(last, frame->best_effort_timestamp * av_q2d(stream->time_base));
        ++count;
        return true;
    });
    if (count == 0) return 0;
    return last + (count > 1 ? last / (count - 1) : 0);
}

std::vector<double> keyFrameTimes(const QString& path)
{
    std::vector<double> times;
    Input input(path);
    if (!input.format) return times;
    const int index = streamIndex(input.format, AVMEDIA_TYPE_VIDEO, 0);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input.format, packet) >= 0) {
        if (packet->stream_index == index && (packet->flags & AV_PKT_FLAG_KEY))
            times.push_back(packet->pts * av_q2d(input.format->streams[index]->time_base));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return times;
}

std::vector<float> decodeAudio(const QString& path, int nth, int* sampleRate)
{
    std::vector<float> samples;
    Input input(path);
    if (!input.format) return samples;
    const int index = streamIndex(input.format, AVMEDIA_TYPE_AUDIO, nth);
    if (index < 0) return samples;
    if (sampleRate) *sampleRate = input.format->streams[index]->codecpar->sample_rate;
    SwrContext* swr = nullptr;
    decodeStream(input.format, index, [&](AVFrame* frame) {
        if (!swr) {
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            // Keep each channel's level rather than averaging a one-sided signal down.
            swr_init(swr);
        }
        const size_t at = samples.size();
        samples.resize(at + size_t(frame->nb_samples));
        uint8_t* out[1] = { reinterpret_cast<uint8_t*>(samples.data() + at) };
        const int got = swr_convert(swr, out, frame->nb_samples,
            const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        samples.resize(at + size_t(std::max(0, got)));
        return true;
    });
    swr_free(&swr);
    return samples;
}

double rms(const std::vector<float>& samples, size_t from, size_t to)
{
    to = std::min(to, samples.size());
    if (from >= to) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

bool isFragmented(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    while (!file.atEnd()) {
        const QByteArray header = file.read(8);
        if (header.size() < 8) break;
        quint64 size = (quint64(quint8(header[0])) << 24) | (quint8(header[1]) << 16)
            | (quint8(header[2]) << 8) | quint8(header[3]);
        if (header.mid(4, 4) == "moof") return true;
        qint64 headerSize = 8;
        if (size == 1) {
            const QByteArray large = file.read(8);
            size = 0;
            for (char c : large)
                size = (size << 8) | quint8(c);
            headerSize = 16;
        }
        if (size == 0) break;
        if (size < quint64(headerSize)) break;
        file.seek(file.pos() + qint64(size) - headerSize);
    }
    return false;
}

} // namespace tavelo::test
