#pragma once

#include "media/FfmpegHandles.h"
#include "render/YuvPicture.h"

#include <QImage>
#include <QString>

#include <deque>
#include <limits>
#include <memory>
#include <vector>

namespace tavelo {

// Decodes the pictures of one video stream of a movie, by time. Reading forward is cheap: the
// decoder keeps going from where it is and converts only the pictures that are asked for, so an
// export that walks the movie frame by frame never seeks. A time behind the current picture, or
// beyond the next key frame, seeks to the key frame at or before it and decodes forward to the
// exact picture; the last few pictures asked for are kept, so an editor that steps back and forth
// decodes little.
//
// For random access the decoder stops reading at the first unit that decodes after the time and
// drains what it holds, rather than decoding the pictures after it that a threaded decoder would
// otherwise want before it lets the one asked for out; the next time not kept then seeks again.
// One thread at a time.
class VideoDecoder {
public:
    // `cachedFrames` pictures are kept for random access (0 for a reader that only moves forward);
    // `threads` decoder threads (0 = FFmpeg chooses).
    explicit VideoDecoder(int cachedFrames = 0, int threads = 0);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Opens the `stream`-th video stream (0 = the first) of the movie; false with the reason in
    // `error` when it cannot be read.
    bool open(const QString& path, int stream = 0, QString* error = nullptr);
    bool isOpen() const;

    // The picture shown at `seconds` of the movie: the last one that starts at or before it (the
    // first picture for a time before it). RGB32; null when the movie gives no picture at all.
    QImage frameAt(double seconds);
    // The same picture as the decoder gave it, without a conversion; null when it is not 8-bit YUV
    // 4:2:0 in a matrix the drawing knows (then frameAt gives it). Not kept for random access.
    YuvPicture planesAt(double seconds);

    // Seeks done so far (for tests and benchmarks that check that sequential reading does not seek).
    int seekCount() const { return seeks_; }

private:
    struct Cached {
        double start = 0;
        double end = 0; // start of the following picture (+infinity for the last)
        QImage image;
    };

    // Decodes up to the picture shown at `seconds`, into `current_`; false when there is none.
    bool moveTo(double seconds);
    // Lands on the key frame indexed at or before `seconds` − `margin`.
    bool seek(double seconds, double margin);
    // A packet of a picture that no other picture refers to and that ends by `skipBefore_`.
    bool skippable(const AVPacket* packet) const;
    // Random access: a packet decoded after `skipBefore_`, once the decoder has something to show;
    // neither it nor any later one holds a picture shown at or before that time.
    bool pastTarget(const AVPacket* packet) const;
    // Decodes the next picture into `next_`; false at the end of the stream.
    bool decodeNext();
    QImage convert(const AVFrame* frame);
    // A picture of `size` that nobody else holds, from the pool when one is free, and its pixels.
    QImage freePicture(QSize size, std::uint8_t** pixels);
    bool keyFrameBetween(double after, double atOrBefore) const;
    void remember(double start, double end, const QImage& image);

    int cacheSize_ = 0;
    int threads_ = 0;
    ffmpeg::Input format_;
    ffmpeg::Codec decoder_;
    ffmpeg::Packet packet_;
    ffmpeg::Frame current_; // the picture at or before the last time asked for
    ffmpeg::Frame next_; // the picture after it, once decoded
    ffmpeg::Scaler scaler_;
    QSize scalerSize_;
    int scalerFormat_ = -1;
    int stream_ = -1;
    double currentStart_ = 0;
    double nextStart_ = 0;
    bool hasCurrent_ = false;
    bool hasNext_ = false;
    bool ended_ = false;
    bool draining_ = false;
    // Drained at `drainedAt_` (a decoding time) before the end of the movie: the pictures after it
    // need a seek, and none of them starts before that time.
    bool spent_ = false;
    double drainedAt_ = 0;
    // Packets sent to the decoder since the last seek.
    int sent_ = 0;
    QImage currentImage_; // `current_` converted, once it was asked for
    // Pictures handed out earlier, reused once nobody else holds them: a fresh 8 MB picture per frame
    // costs more in page faults than the conversion itself.
    std::vector<QImage> pictures_;
    std::deque<Cached> cache_;
    int seeks_ = 0;
    // Length of the size prefix of each H.264 unit; 0 when the stream is not length-prefixed H.264.
    int nalLengthSize_ = 0;
    // While looking for the picture at a time: that time (else −infinity).
    double skipBefore_ = -std::numeric_limits<double>::infinity();
};

} // namespace tavelo
