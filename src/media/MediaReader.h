#pragma once

#include "media/BuiltComposition.h"
#include "render/YuvPicture.h"

#include <QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

class AudioDecoder;
class VideoDecoder;

// The source pictures of one output moment, by composition track id (screen 1, camera 3); a track
// without a picture at that moment is absent.
struct SourceFrames {
    std::map<int, QImage> frames;
    // Pictures given as the decoder's planes instead (see MediaReader::setScreenAsPlanes).
    std::map<int, YuvPicture> planes;

    QImage frame(int trackID) const;
    YuvPicture planesOf(int trackID) const;
};

// Reads a composition: for an output time, the screen and camera pictures (each the source frame
// at or before the mapped source time; no camera picture where the camera track has a gap), and
// the sound of its audio tracks laid in the same pieces. The player and every export read through
// it, so preview and export show the same source frames.
//
// `sequential` suits exports, which ask for times in increasing order: decoding just moves forward
// and no picture is kept. `random` suits the editor: a jump seeks to the key frame before the
// time and decodes forward to the exact picture, and the last few pictures are kept.
// One thread at a time; use one reader per thread.
class MediaReader {
public:
    enum class Access { sequential, random };

    static constexpr int kAudioRate = 48000;
    static constexpr int kAudioChannels = 2;

    explicit MediaReader(BuiltComposition composition, Access access = Access::sequential);
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    const BuiltComposition& composition() const { return composition_; }

    // Seconds of a video track's source movie shown at an output time; none in a gap. Past the end
    // of the screen track the screen shows its last kept moment (and before 0 its first).
    std::optional<double> sourceTime(int trackID, double outputTime) const;

    // The screen's pictures as the decoder's planes where it can give them (an export draws them
    // straight from there); RGB otherwise, and always for the other tracks.
    void setScreenAsPlanes(bool on) { screenAsPlanes_ = on; }

    QImage videoFrame(int trackID, double outputTime);
    SourceFrames videoFrames(double outputTime);

    // `frames` stereo sample frames at 48 kHz from output sample `position`, interleaved, into
    // `out`: all audio tracks mixed (clipped to ±1), or only the track `trackID`. Silence where
    // no piece covers the time.
    void readAudio(std::int64_t position, int frames, float* out, std::optional<int> trackID = std::nullopt);
    bool hasAudio() const { return !composition_.audioTracks().empty(); }

private:
    VideoDecoder* videoDecoder(const CompositionTrack& track);
    AudioDecoder* audioDecoder(const CompositionTrack& track);
    void addTrackAudio(const CompositionTrack& track, std::int64_t position, int frames, float* out);

    BuiltComposition composition_;
    Access access_;
    bool screenAsPlanes_ = false;
    std::map<int, std::unique_ptr<VideoDecoder>> video_;
    std::map<int, std::unique_ptr<AudioDecoder>> audio_;
    std::vector<float> scratch_;
};

} // namespace tavelo
