// prepareVideo(): the raw window movie's video copied as it is, with the narration clips laid into
// one AAC track.
#include "autodemo/VideoAssembly.h"

#include "capture/RecordingError.h"
#include "core/JobQueue.h"
#include "media/AudioDecoder.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"
#include "media/MediaError.h"
#include "net/PlannerError.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

extern "C" {
#include <libavutil/opt.h>
}

namespace tavelo {

namespace {

// Shared by clip placement, decoding and the encoder's time base, so a position in the track
// serves directly as a frame's timestamp.
constexpr int kSampleRate = 48000;
// Clip starts are rounded to this grid: 1.2345 s is 740.7 units, becomes 741 and so starts at
// 1.235 s.
constexpr int kClipTimescale = 600;
constexpr std::int64_t kAudioBitRate = 96000; // one voice, mono

PlannerError cannotPrepare()
{
    return PlannerError::unavailable(QStringLiteral("Couldn't prepare the video."));
}

// FFmpeg calls report failure with a negative code; zero and positive results pass.
void check(int code, const QString& what)
{
    if (code < 0) throw MediaError::failed(what + QStringLiteral(": ") + ffmpeg::errorText(code));
}

// The length of an opened movie in seconds, from its header; NaN when it says nothing.
double headerDuration(const AVFormatContext* format, const AVStream* stream)
{
    // The stream's own length comes first and counts in its time base: 45000 at 1/600 is 75 s. The
    // container's length, the fallback, counts in microseconds.
    if (stream && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return double(stream->duration) * av_q2d(stream->time_base);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return double(format->duration) / AV_TIME_BASE;
    return std::nan("");
}

// One clip on the audio track, in samples at 48 kHz.
struct PlacedClip {
    QString path;
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::unique_ptr<AudioDecoder> decoder; // open while the clip plays
    std::int64_t read = 0; // samples of the clip already laid down
};

// The clips' places by the rules of a narrated take: each at its time in 1/600 s, pushed back to
// start when the one before ends, cut at the movie's end; clips without sound or starting at or
// after the end are left out. A clip that cannot be read fails the whole movie.
std::vector<PlacedClip> placeClips(const std::vector<ClipPlacement>& clips, double movieSeconds)
{
    std::vector<PlacedClip> placed;
    // Where the sound laid so far ends; it never moves back. In a 6 s movie, two 3 s clips at 1 s
    // and 2 s become 1–4 s and 4–6 s: the second is pushed back by 2 s and loses its last second.
    double filledEnd = 0;
    for (const ClipPlacement& clip : clips) {
        QString error;
        // Opened just to find the sound and its length, and closed again at the end of each round;
        // decoding opens the file anew when the clip's turn comes.
        ffmpeg::Input input = ffmpeg::openInput(clip.path, &error);
        if (!input) throw MediaError::failed(error);
        const int audio = ffmpeg::streamIndex(input.get(), AVMEDIA_TYPE_AUDIO, 0);
        if (audio < 0) continue;
        const double clipSeconds = headerDuration(input.get(), input->streams[audio]);
        if (!std::isfinite(clipSeconds))
            throw MediaError::failed(QStringLiteral("Couldn't read the length of %1.").arg(clip.path));

        const double start = double(std::llround(clip.at * kClipTimescale)) / kClipTimescale;
        if (start >= movieSeconds) continue;
        double length = std::min(clipSeconds, movieSeconds - start);
        const double position = std::max(start, filledEnd);
        // Checked again after the push: a clip that was to start in time can find the rest of the
        // movie already filled.
        if (position >= movieSeconds) continue;
        length = std::min(length, movieSeconds - position);
        filledEnd = position + length;

        PlacedClip entry;
        entry.path = clip.path;
        entry.start = std::llround(position * kSampleRate);
        // Taken as the difference of two rounded positions, not by rounding the length itself. A
        // clip pushed against the one before then starts on exactly the sample where that one
        // ends, with no gap or overlap.
        entry.length = std::llround((position + length) * kSampleRate) - entry.start;
        if (entry.length > 0) placed.push_back(std::move(entry));
    }
    return placed;
}

// Makes the track's samples block by block: silence, with each clip's sound where it is placed.
class NarrationTrack {
public:
    NarrationTrack(std::vector<PlacedClip> clips, std::int64_t total)
        : clips_(std::move(clips))
        , total_(total)
    {
    }

    std::int64_t position() const { return position_; }
    bool finished() const { return position_ >= total_; }

    // The next `count` samples (fewer at the end) into `out`; returns how many.
    int next(int count, float* out)
    {
        // The last block is cut to what remains: of 48000 samples, 46 blocks of 1024 cover 47104
        // and the next call gives 896.
        const int n = int(std::min<std::int64_t>(count, total_ - position_));
        std::fill(out, out + n, 0.0f);
        const std::int64_t end = position_ + n;
        for (PlacedClip& clip : clips_) {
            // The part of this block the clip covers, in track samples. For the block 1024–2048, a
            // clip starting at 1500 fills `out` from index 476 with its first 548 samples.
            const std::int64_t from = std::max(position_, clip.start);
            const std::int64_t to = std::min(end, clip.start + clip.length);
            if (from >= to) continue;
            // Opened at the first block the clip touches and closed after its last sample. As
            // placed clips don't overlap and come in order, one decoder at most is open at a time,
            // however many clips there are.
            if (!clip.decoder) {
                clip.decoder = std::make_unique<AudioDecoder>(kSampleRate, 1);
                QString error;
                if (!clip.decoder->open(clip.path, 0, &error)) throw MediaError::failed(error);
            }
            clip.decoder->read(from - clip.start, int(to - from), out + (from - position_));
            clip.read = to - clip.start;
            if (clip.read >= clip.length) clip.decoder.reset();
        }
        position_ = end;
        return n;
    }

private:
    std::vector<PlacedClip> clips_;
    std::int64_t total_;
    std::int64_t position_ = 0;
};

// The movie being written: a temporary file beside the destination, removed unless renamed.
class MovieOutput {
public:
    // For "demo.mov" the temporary file is ".demo.mov.incoming" in the same folder.
    explicit MovieOutput(const QString& destination)
        : destination_(destination)
        , temporary_(QFileInfo(destination)
                         .dir()
                         .filePath(QStringLiteral(".") + QFileInfo(destination).fileName()
                             + QStringLiteral(".incoming")))
    {
        ffmpeg::sendLogToMediaCategory();
        AVFormatContext* format = nullptr;
        // The format is named outright because the temporary file's ending tells FFmpeg nothing
        // about it.
        if (avformat_alloc_output_context2(&format, nullptr, "mov", QFile::encodeName(temporary_).constData())
                < 0
            || !format)
            throw cannotPrepare();
        format_.reset(format);
    }

    ~MovieOutput()
    {
        format_.reset(); // closes the file before an unfinished one is removed
        if (!renamed_) QFile::remove(temporary_);
    }

    AVFormatContext* get() const { return format_.get(); }

    // Call it once all streams are added: the header written here describes them, and the muxer
    // may settle on other stream time bases than those proposed.
    void open()
    {
        check(avio_open(&format_->pb, QFile::encodeName(temporary_).constData(), AVIO_FLAG_WRITE),
            QStringLiteral("Couldn't write %1").arg(destination_));
        AVDictionary* options = nullptr;
        // Has the muxer move the index to the front of the file when it finishes, so a player can
        // start before it has the whole file.
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int written = avformat_write_header(format_.get(), &options);
        // Writing the header leaves the options it did not use in the dictionary, so it is freed
        // before the check below can throw.
        av_dict_free(&options);
        check(written, QStringLiteral("Couldn't write %1").arg(destination_));
    }

    void finish()
    {
        check(av_write_trailer(format_.get()), QStringLiteral("Couldn't finish %1").arg(destination_));
        // Closing flushes what is still buffered, so a write error can first show here; it must be
        // caught before the file takes its final name.
        check(avio_closep(&format_->pb), QStringLiteral("Couldn't finish %1").arg(destination_));
        // Both names lie in one folder, so the rename replaces an existing destination in one
        // step. Up to here the destination was untouched.
        if (std::rename(
                QFile::encodeName(temporary_).constData(), QFile::encodeName(destination_).constData())
            != 0)
            throw MediaError::failed(QStringLiteral("Couldn't save %1.").arg(destination_));
        renamed_ = true;
    }

private:
    QString destination_;
    QString temporary_;
    ffmpeg::Output format_;
    bool renamed_ = false;
};

struct AudioEncoder {
    ffmpeg::Codec codec;
    // Belongs to the format context, so the encoder must not be used once the movie output is
    // gone.
    AVStream* stream = nullptr;
    ffmpeg::Frame frame;
};

AudioEncoder makeAudioEncoder(AVFormatContext* format)
{
    AudioEncoder audio;
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) throw cannotPrepare();
    audio.codec.reset(avcodec_alloc_context3(aac));
    if (!audio.codec) throw cannotPrepare();
    AVCodecContext* codec = audio.codec.get();
    codec->sample_rate = kSampleRate;
    av_channel_layout_default(&codec->ch_layout, 1);
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->bit_rate = kAudioBitRate;
    codec->time_base = { 1, kSampleRate };
    // Speech needs no search for the best coding; this coder is several times faster.
    av_opt_set(codec->priv_data, "aac_coder", "fast", 0);
    // The MOV format keeps the codec's setup data in the file header and not in the packets. The
    // flag has to be set before the codec is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, aac, nullptr) < 0) throw cannotPrepare();
    audio.stream = avformat_new_stream(format, nullptr);
    // Copied after opening, because opening is what fills in the setup data and the frame size.
    if (!audio.stream || avcodec_parameters_from_context(audio.stream->codecpar, codec) < 0)
        throw cannotPrepare();
    audio.stream->time_base = codec->time_base;
    audio.frame.reset(av_frame_alloc());
    if (!audio.frame) throw cannotPrepare();
    return audio;
}

// Hands one block (or, with `block` null, the end) to the encoder and writes what comes out.
void encodeAudio(AudioEncoder& audio, AVFormatContext* format, const AVFrame* block, AVPacket* packet)
{
    check(avcodec_send_frame(audio.codec.get(), block), QStringLiteral("Couldn't encode the narration"));
    for (;;) {
        const int received = avcodec_receive_packet(audio.codec.get(), packet);
        // EAGAIN means the encoder wants another block first, EOF that it is drained after the
        // null block. Both end this round normally.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        check(received, QStringLiteral("Couldn't encode the narration"));
        // Timestamps leave the encoder in 1/48000 s; the stream's time base may have changed when
        // the header was written.
        av_packet_rescale_ts(packet, audio.codec->time_base, audio.stream->time_base);
        packet->stream_index = audio.stream->index;
        // Takes over the packet's data and leaves it blank, so the same packet can be filled again
        // in the next round.
        check(av_interleaved_write_frame(format, packet), QStringLiteral("Couldn't write the narration"));
    }
}

// Encodes the track's samples up to `until` (a sample position).
void writeAudioUntil(
    AudioEncoder& audio, NarrationTrack& track, std::int64_t until, AVFormatContext* format, AVPacket* packet)
{
    // A frame size of 0 means the encoder accepts blocks of any length.
    const int frameSize = audio.codec->frame_size > 0 ? audio.codec->frame_size : 1024;
    // Works in whole blocks and so may pass `until`: for 1600 it writes the blocks at 0 and 1024
    // and stops at 2048. The next call goes on from there.
    while (!track.finished() && track.position() < until) {
        AVFrame* frame = audio.frame.get();
        // The encoder may still hold a reference to the previous block's samples, so each round
        // drops ours and gets a fresh buffer.
        av_frame_unref(frame);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kSampleRate;
        av_channel_layout_copy(&frame->ch_layout, &audio.codec->ch_layout);
        frame->nb_samples = frameSize;
        check(av_frame_get_buffer(frame, 0), QStringLiteral("Couldn't encode the narration"));
        // Must come before next(), which moves the position on to the end of this block.
        frame->pts = track.position();
        // The buffer was made for a full block; the count is now lowered to what was filled, which
        // is less just for the last block. With a single channel, plane 0 holds all the samples.
        frame->nb_samples = track.next(frameSize, reinterpret_cast<float*>(frame->data[0]));
        encodeAudio(audio, format, frame, packet);
    }
}

} // namespace

// Reads and checks the raw movie, places the clips, adds the streams, writes the header, copies
// the packets with the narration woven in, and renames the result. An exception at any step
// unwinds through MovieOutput, which removes the unfinished file. Returns the raw movie's length
// in seconds. Blocks throughout, so it belongs on a worker thread.
double prepareVideoBlocking(
    const QString& raw, const std::vector<ClipPlacement>& clips, const QString& output)
{
    QString error;
    ffmpeg::Input input = ffmpeg::openInput(raw, &error);
    if (!input) throw MediaError::failed(error);
    const int videoIndex = ffmpeg::streamIndex(input.get(), AVMEDIA_TYPE_VIDEO, 0);
    const double movieSeconds
        = headerDuration(input.get(), videoIndex >= 0 ? input->streams[videoIndex] : nullptr);
    if (!std::isfinite(movieSeconds))
        throw MediaError::failed(QStringLiteral("Couldn't read the length of %1.").arg(raw));
    if (videoIndex < 0) throw RecordingError::noDisplay();
    // The raw movie's own sound, if it had any, is not used.
    ffmpeg::readOnlyStream(input.get(), videoIndex);
    const AVStream* videoIn = input->streams[videoIndex];

    std::vector<PlacedClip> placed;
    if (!clips.empty()) placed = placeClips(clips, movieSeconds);

    MovieOutput movie(output);
    AVStream* videoOut = avformat_new_stream(movie.get(), nullptr);
    if (!videoOut || avcodec_parameters_copy(videoOut->codecpar, videoIn->codecpar) < 0)
        throw cannotPrepare();
    // The source's codec tag may not suit this container; 0 lets the muxer pick its own.
    videoOut->codecpar->codec_tag = 0;
    videoOut->time_base = videoIn->time_base;
    std::optional<AudioEncoder> audio;
    // Depends on the clips asked for, not on those placed: if none of them has sound, the movie
    // still gets a silent track.
    if (!clips.empty()) audio = makeAudioEncoder(movie.get());
    movie.open();

    NarrationTrack track(std::move(placed), std::llround(movieSeconds * kSampleRate));
    ffmpeg::Packet packet(av_packet_alloc());
    ffmpeg::Packet audioPacket(av_packet_alloc());
    if (!packet || !audioPacket) throw cannotPrepare();
    for (;;) {
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF) break;
        check(read, QStringLiteral("Couldn't read %1").arg(raw));
        if (packet->stream_index != videoIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        // Brings the narration up to this video packet's decoding time before writing it, so the
        // two streams advance together and the muxer has little to hold back for interleaving. A
        // dts of 600 at 1/600 s is sample 48000, reached after 47 blocks.
        if (audio && packet->dts != AV_NOPTS_VALUE) {
            const double seconds = double(packet->dts) * av_q2d(videoIn->time_base);
            writeAudioUntil(
                *audio, track, std::llround(seconds * kSampleRate), movie.get(), audioPacket.get());
        }
        av_packet_rescale_ts(packet.get(), videoIn->time_base, videoOut->time_base);
        packet->stream_index = videoOut->index;
        // The byte offset in the raw file means nothing in the new one; -1 marks it as unknown.
        packet->pos = -1;
        check(av_interleaved_write_frame(movie.get(), packet.get()),
            QStringLiteral("Couldn't write %1").arg(output));
    }
    if (audio) {
        // No limit but the track's own end: this fills the time from the last video packet to the
        // movie's length.
        writeAudioUntil(
            *audio, track, std::numeric_limits<std::int64_t>::max(), movie.get(), audioPacket.get());
        // The encoder holds some blocks back; without this null block the last of the narration
        // would be missing. It has to happen before the trailer is written.
        encodeAudio(*audio, movie.get(), nullptr, audioPacket.get());
    }
    movie.finish();
    return movieSeconds;
}

QCoro::Task<double> prepareVideo(QString raw, std::vector<ClipPlacement> clips, QString output)
{
    // The job owns its paths and clips, so it depends on nothing of the caller's while it runs.
    QFuture<double> preparing = runOnWorkerPool(
        [raw, clips = std::move(clips), output] { return prepareVideoBlocking(raw, clips, output); });
    co_return co_await preparing;
}

} // namespace tavelo
