/*
 * Turns mono samples in memory into a finished CAF file through FFmpeg. The two public methods
 * only pick the PCM codec and its sample width, then share one writer that sends header, packets
 * and trailer in that order. Failures reported by FFmpeg end in an exception with the path and the
 * reason.
 */
#include "voice/CafClipWriter.h"

#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"

#include <QFile>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <stdexcept>

namespace tavelo {

namespace {

[[noreturn]] void fail(const QString& path, int code)
{
    throw std::runtime_error(QStringLiteral("The audio file %1 could not be written: %2")
                                 .arg(path, ffmpeg::errorText(code))
                                 .toStdString());
}

// `bytesPerSample` must match `codec`, and `data` must hold `frames` samples of that width,
// already in the codec's byte order, as they are copied unconverted. `sampleRate` must be above
// zero because it is also the loop's step.
void write(
    const QString& path, int sampleRate, AVCodecID codec, int bytesPerSample, const void* data, qint64 frames)
{
    QFile::remove(path);
    ffmpeg::sendLogToMediaCategory();
    const QByteArray file = path.toUtf8();
    AVFormatContext* allocated = nullptr;
    int result = avformat_alloc_output_context2(&allocated, nullptr, "caf", file.constData());
    if (result < 0) fail(path, result);
    const ffmpeg::Output output(allocated);
    AVFormatContext* context = output.get();

    AVStream* stream = avformat_new_stream(context, nullptr);
    if (!stream) fail(path, AVERROR(ENOMEM));
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = codec;
    parameters->sample_rate = sampleRate;
    av_channel_layout_default(&parameters->ch_layout, 1);
    parameters->bits_per_coded_sample = bytesPerSample * 8;
    parameters->block_align = bytesPerSample;
    // One tick is one sample, so the loop can use a frame index as the timestamp.
    stream->time_base = AVRational { 1, sampleRate };

    if ((result = avio_open(&context->pb, file.constData(), AVIO_FLAG_WRITE)) < 0) fail(path, result);
    if ((result = avformat_write_header(context, nullptr)) < 0) fail(path, result);

    const ffmpeg::Packet owned(av_packet_alloc());
    AVPacket* packet = owned.get();
    if (!packet) fail(path, AVERROR(ENOMEM));
    // The whole clip goes out as packets of at most one second.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // At 24,000 Hz, 60,000 frames go out as 24,000, 24,000 and 12,000. An empty clip skips the
    // loop and still gets its header and trailer.
    for (qint64 start = 0; start < frames && result >= 0; start += sampleRate) {
        const qint64 count = std::min<qint64>(sampleRate, frames - start);
        result = av_new_packet(packet, int(count * bytesPerSample));
        if (result < 0) break;
        std::memcpy(packet->data, bytes + start * bytesPerSample, size_t(count * bytesPerSample));
        packet->stream_index = stream->index;
        packet->pts = packet->dts = start;
        packet->duration = count;
        result = av_write_frame(context, packet);
        // av_write_frame leaves the packet's buffer with the caller, so it is released before the
        // next one is allocated.
        av_packet_unref(packet);
    }
    if (result < 0) fail(path, result);
    if ((result = av_write_trailer(context)) < 0) fail(path, result);
    // Output is buffered, so a failed write, such as on a full disk, may show only in the
    // context's error.
    if (context->pb->error < 0) fail(path, context->pb->error);
}

} // namespace

void CafClipWriter::writeInt16(const QString& path, int sampleRate, std::span<const std::int16_t> samples)
{
    write(path, sampleRate, AV_CODEC_ID_PCM_S16LE, 2, samples.data(), qint64(samples.size()));
}

void CafClipWriter::writeFloat(const QString& path, int sampleRate, std::span<const float> samples)
{
    write(path, sampleRate, AV_CODEC_ID_PCM_F32LE, 4, samples.data(), qint64(samples.size()));
}

} // namespace tavelo
