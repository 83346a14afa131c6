#pragma once

#include "media/FfmpegHandles.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tavelo {

// One picture handed to the writer: up to four planes in any FFmpeg pixel format
// (`pixelFormat` is an AVPixelFormat value). A picture of another size than the movie's is
// stretched to it; callers that need letterboxing do it themselves.
struct VideoFrame {
    const std::uint8_t* data[4] = {};
    int linesize[4] = {};
    int width = 0;
    int height = 0;
    int pixelFormat = -1;
    // When set, the planes stay unchanged while it is held, and a picture already in the encoder's
    // form (YUV 4:2:0 at the movie's size, BT.709, limited range) goes to the encoder without a
    // copy: the writer holds on to this until the encoder is done with the planes.
    std::shared_ptr<const void> keepAlive;
};

enum class MovieContainer {
    // QuickTime written in fragments at every key frame: a crash, a kill or a full disk leaves a
    // playable movie up to the last fragment. finish() rewrites it as an ordinary movie.
    fragmentedMov,
    // Ordinary QuickTime movie, index at the end.
    mov,
    // MP4 with the index moved to the front, for files that are shared or streamed.
    faststartMp4,
};

enum class MovieAudioCodec { pcm, aac };
enum class MovieSampleFormat { int16, float32 };

// One audio track: samples are handed over interleaved, at this rate and channel count.
struct MovieAudioTrack {
    int sampleRate = 48000;
    int channels = 2;
    MovieSampleFormat sampleFormat = MovieSampleFormat::int16;
};

struct MovieSettings {
    QString path;
    // Frame size; H.264 in 4:2:0 needs even sizes, so odd ones are refused.
    int width = 0;
    int height = 0;
    // Nominal rate: sets the key-frame interval's default and the last frame's duration. Frames
    // carry their own times, so the movie may have a variable rate.
    double frameRate = 60;
    // Frames between key frames at the nominal rate; 0 means one key frame per second. Key frames
    // are placed by frame time, so dropped frames don't stretch the distance.
    int keyInterval = 0;
    QString preset = QStringLiteral("ultrafast");
    int crf = 23;
    // Encoder threads; 0 lets x264 choose (1.5 per core), fewer keep a live recording's memory low.
    int threads = 0;
    MovieContainer container = MovieContainer::fragmentedMov;
    MovieAudioCodec audioCodec = MovieAudioCodec::pcm;
    int audioBitRate = 192000; // AAC only
    // In this order in the file.
    std::vector<MovieAudioTrack> audioTracks;
};

// H.264 (libx264) movie writer with optional audio tracks. Times are seconds from the start of
// the movie, kept at 1/90000 s.
//
// Threads: open() and finish() from one owner; the video track and each audio track may each be
// fed by a different thread, but one track by one thread at a time. Packets are muxed under an
// internal lock.
class MovieWriter {
public:
    MovieWriter();
    ~MovieWriter(); // closes an unfinished file as it stands (no finalising)
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    bool open(const MovieSettings& settings, QString* error = nullptr);

    // Frames whose time is not after the previous frame's are skipped (returns true).
    bool writeVideo(const VideoFrame& frame, double seconds, QString* error = nullptr);
    bool writeVideo(const QImage& image, double seconds, QString* error = nullptr);

    // Appends `frames` sample frames (interleaved, in the track's format) after the track's
    // previous samples.
    bool writeAudio(int track, const void* interleaved, int frames, QString* error = nullptr);
    bool writeSilence(int track, std::int64_t frames, QString* error = nullptr);
    // Sample frames appended to the track so far.
    std::int64_t audioFramesWritten(int track) const;

    // Time of the last video frame written, or a negative number before the first.
    double lastVideoTime() const;

    // Flushes the encoders and closes the file; for a fragmented movie, then rewrites it as an
    // ordinary movie (the fragmented file stays when that rewrite fails: it is still playable).
    bool finish(QString* error = nullptr);

    const MovieSettings& settings() const { return settings_; }

private:
    struct Track;
    bool encode(Track& track, AVFrame* frame, QString* error);
    // Marks key frames by time and encodes the picture.
    bool encodePicture(AVFrame* frame, std::int64_t pts, double seconds, QString* error);
    bool writeBorrowed(const VideoFrame& frame, std::int64_t pts, double seconds, QString* error);
    bool fail(QString* error, const QString& message);
    bool feedAudio(int track, const void* data, int frames, bool silence, QString* error);
    void close();

    MovieSettings settings_;
    ffmpeg::Output format_;
    std::unique_ptr<Track> video_;
    std::vector<std::unique_ptr<Track>> audio_;
    std::mutex muxLock_;
    bool opened_ = false;
    bool finished_ = false;
};

// Rewrites a movie (a fragmented one, typically) as an ordinary movie by copying its packets.
bool remuxMovie(const QString& from, const QString& to, QString* error = nullptr);

} // namespace tavelo
