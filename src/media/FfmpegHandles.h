#pragma once

// Owners for FFmpeg's objects, shared by the media engine's readers and writers.

#include <QString>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tavelo::ffmpeg {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// A movie being written: its file (when opened) closed as it stands, then the context freed.
struct OutputCloser {
    void operator()(AVFormatContext* c) const
    {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct SwsFreer {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using Input = std::unique_ptr<AVFormatContext, FormatCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Resampler = std::unique_ptr<SwrContext, SwrFreer>;
using Scaler = std::unique_ptr<SwsContext, SwsFreer>;
using AudioFifo = std::unique_ptr<AVAudioFifo, FifoFreer>;

inline QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Opens a movie and reads its stream information; null with the reason in `error` on failure.
Input openInput(const QString& path, QString* error);

// The index in the movie of its `nth` stream of `type` (-1 for the last), or -1 when there is none.
int streamIndex(const AVFormatContext* format, AVMediaType type, int nth);

// Makes the demuxer drop the packets of every stream but `index`, which is all a decoder reads.
void readOnlyStream(AVFormatContext* format, int index);

// A decoder opened for stream `index`; null on failure.
Codec openDecoder(const AVFormatContext* format, int index, int threads);

// Seconds of the movie's own timeline for a timestamp of `stream`: the movie's start is 0.
double streamSeconds(const AVFormatContext* format, const AVStream* stream, std::int64_t timestamp);

} // namespace tavelo::ffmpeg
