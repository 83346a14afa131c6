#include "media/MediaReader.h"

#include "media/AudioDecoder.h"
#include "media/MediaLogging.h"
#include "media/VideoDecoder.h"
#include "project/SegmentNormalisation.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <future>

namespace tavelo {

namespace {

// Pictures kept by a random-access reader per video track.
constexpr int kCachedFrames = 6;
// Decoder threads per movie of a sequential reader. An export's reader runs beside the composing
// threads and the encoder's, which take the cores anyway. One thread decodes a frame of a 1080p60
// recording and its camera in about 2 ms, well ahead of the encoder; a second one only added the
// cost of handing pictures between them (the export 3 % slower on two cores and on eight) and held
// more pictures (peak memory about 10 MB higher at 1080p).
constexpr int kSequentialDecoderThreads = 1;
// 48 kHz is exactly 80 samples per edit tick.
constexpr std::int64_t kSamplesPerTick = MediaReader::kAudioRate / kEditTimescale;
// Just before a piece's end: its last picture, not the one after it.
constexpr double kLastMoment = 1e-3;

} // namespace

QImage SourceFrames::frame(int trackID) const
{
    auto found = frames.find(trackID);
    return found == frames.end() ? QImage() : found->second;
}

YuvPicture SourceFrames::planesOf(int trackID) const
{
    auto found = planes.find(trackID);
    return found == planes.end() ? YuvPicture() : found->second;
}

MediaReader::MediaReader(BuiltComposition composition, Access access)
    : composition_(std::move(composition))
    , access_(access)
{
}

MediaReader::~MediaReader() = default;

std::optional<double> MediaReader::sourceTime(int trackID, double outputTime) const
{
    const CompositionTrack* track = composition_.track(trackID);
    if (!track || track->kind != CompositionTrack::Kind::video || track->pieces.empty()) return std::nullopt;
    const double ticks = outputTime * kEditTimescale;
    const EditPiece* piece = track->pieceAt(ticks);
    if (!piece && trackID == composition_.screenTrack) {
        if (ticks < double(track->pieces.front().outputStart))
            return double(track->pieces.front().sourceStart) / kEditTimescale;
        if (ticks >= double(track->endTicks())) {
            const EditPiece& last = track->pieces.back();
            return double(last.sourceStart + last.length) / kEditTimescale - kLastMoment;
        }
    }
    if (!piece) return std::nullopt;
    return (double(piece->sourceStart) + ticks - double(piece->outputStart)) / kEditTimescale;
}

VideoDecoder* MediaReader::videoDecoder(const CompositionTrack& track)
{
    auto& decoder = video_[track.id];
    if (!decoder) {
        decoder = access_ == Access::random ? std::make_unique<VideoDecoder>(kCachedFrames)
                                            : std::make_unique<VideoDecoder>(0, kSequentialDecoderThreads);
        // A movie that cannot be read gives no pictures; the frame is drawn without them.
        QString error;
        if (!decoder->open(track.sourcePath, track.sourceStream, &error))
            qCInfo(lcMedia) << "pictures of" << QFileInfo(track.sourcePath).fileName()
                            << "not read:" << error;
    }
    return decoder.get();
}

AudioDecoder* MediaReader::audioDecoder(const CompositionTrack& track)
{
    auto& decoder = audio_[track.id];
    if (!decoder) {
        decoder = std::make_unique<AudioDecoder>(kAudioRate, kAudioChannels);
        // A sound that cannot be read plays as silence.
        QString error;
        if (!decoder->open(track.sourcePath, track.sourceStream, &error))
            qCInfo(lcMedia) << "sound of" << QFileInfo(track.sourcePath).fileName() << "not read:" << error;
    }
    return decoder.get();
}

QImage MediaReader::videoFrame(int trackID, double outputTime)
{
    const std::optional<double> source = sourceTime(trackID, outputTime);
    if (!source) return {};
    return videoDecoder(*composition_.track(trackID))->frameAt(*source);
}

SourceFrames MediaReader::videoFrames(double outputTime)
{
    struct Wanted {
        int id;
        VideoDecoder* decoder;
        double time;
        bool asPlanes;
        QImage image;
        YuvPicture planes;

        void read()
        {
            if (asPlanes) planes = decoder->planesAt(time);
            if (planes.isNull()) image = decoder->frameAt(time);
        }
    };
    std::vector<Wanted> wanted;
    for (const CompositionTrack& track : composition_.tracks) {
        if (track.kind != CompositionTrack::Kind::video) continue;
        const std::optional<double> source = sourceTime(track.id, outputTime);
        if (source)
            wanted.push_back(Wanted { track.id, videoDecoder(track), *source,
                screenAsPlanes_ && track.id == composition_.screenTrack, {}, {} });
    }
    // A jump decodes from the key frame before the time in every movie: the movies are decoded at
    // the same time, each by its own decoder, so the jump takes as long as the slowest alone.
    std::vector<std::future<void>> others;
    if (access_ == Access::random)
        for (size_t i = 1; i < wanted.size(); ++i)
            others.push_back(std::async(std::launch::async, [&item = wanted[i]] { item.read(); }));
    for (size_t i = 0; i < wanted.size(); ++i)
        if (i == 0 || access_ != Access::random) wanted[i].read();
    for (std::future<void>& other : others)
        other.get();

    SourceFrames frames;
    for (Wanted& item : wanted) {
        if (!item.planes.isNull()) frames.planes.emplace(item.id, std::move(item.planes));
        if (!item.image.isNull()) frames.frames.emplace(item.id, std::move(item.image));
    }
    return frames;
}

void MediaReader::addTrackAudio(const CompositionTrack& track, std::int64_t position, int frames, float* out)
{
    const std::int64_t end = position + frames;
    for (const EditPiece& piece : track.pieces) {
        const std::int64_t pieceStart = piece.outputStart * kSamplesPerTick;
        const std::int64_t pieceEnd = piece.outputEnd() * kSamplesPerTick;
        const std::int64_t from = std::max(position, pieceStart);
        const std::int64_t to = std::min(end, pieceEnd);
        if (to <= from) continue;
        const int count = int(to - from);
        scratch_.resize(size_t(count) * kAudioChannels);
        audioDecoder(track)->read(
            piece.sourceStart * kSamplesPerTick + (from - pieceStart), count, scratch_.data());
        float* target = out + (from - position) * kAudioChannels;
        for (size_t i = 0; i < scratch_.size(); ++i)
            target[i] += scratch_[i];
    }
}

void MediaReader::readAudio(std::int64_t position, int frames, float* out, std::optional<int> trackID)
{
    if (frames <= 0) return;
    std::fill(out, out + size_t(frames) * kAudioChannels, 0.0f);
    for (const CompositionTrack* track : composition_.audioTracks())
        if (!trackID || *trackID == track->id) addTrackAudio(*track, position, frames, out);
    for (int i = 0; i < frames * kAudioChannels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

} // namespace tavelo
