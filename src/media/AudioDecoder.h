#pragma once

#include "media/FfmpegHandles.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tavelo {

// Decodes one audio stream of a movie into interleaved float samples at a chosen rate and
// channel count, addressed by sample position on the movie's own timeline (position 0 is the
// movie's start). Reading on from where the last read ended never seeks; a read elsewhere seeks
// and decodes forward to the exact sample. Where the stream has no sound (before it starts,
// after it ends) the samples are silence. One thread at a time.
class AudioDecoder {
public:
    AudioDecoder(int sampleRate, int channels);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Opens the `stream`-th audio stream (-1 = the last); false with the reason in `error`.
    bool open(const QString& path, int stream = 0, QString* error = nullptr);

    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }

    // Fills `out` with `frames` sample frames (frames × channels floats) from `position`.
    void read(std::int64_t position, int frames, float* out);

    // Everything the stream holds has been read (reads from here on give silence).
    bool exhausted() const { return ended_ && buffer_.empty(); }

    int seekCount() const { return seeks_; }

private:
    void seek(std::int64_t position);
    // Decodes and converts the next packet's worth of samples; false at the end.
    bool decodeMore();
    bool convert(const AVFrame* frame);

    int rate_;
    int channels_;
    ffmpeg::Input format_;
    ffmpeg::Codec decoder_;
    ffmpeg::Resampler resampler_;
    ffmpeg::Packet packet_;
    ffmpeg::Frame frame_;
    int stream_ = -1;
    bool ended_ = false;
    bool draining_ = false;
    bool placed_ = false; // the buffer's start position is known (set by the first frame after a seek)
    std::vector<float> buffer_; // decoded samples, interleaved
    std::int64_t bufferStart_ = 0; // position of buffer_[0]
    int seeks_ = 0;
};

} // namespace tavelo
