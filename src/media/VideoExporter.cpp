#include "media/VideoExporter.h"

#include "core/JobQueue.h"
#include "media/ExportFile.h"
#include "media/ExportPipeline.h"
#include "media/FfmpegHandles.h"
#include "media/MediaError.h"
#include "media/MediaReader.h"
#include "media/MovieWriter.h"
#include "media/YuvConversion.h"

#include <QPromise>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace tavelo {

namespace {

constexpr int kProgressSteps = 1000;
// The colour conversion is the costliest step after drawing, so each composing thread does it for its
// own frames, in one pass from the drawn picture into the planes the encoder takes (YUV 4:2:0,
// BT.709, limited range, as the writer declares), and the writer hands them on without a copy.
// Picture buffers that went through the writer, for the next frames: fresh ones cost page faults.
class PlanePool {
public:
    std::vector<std::uint8_t> take()
    {
        std::lock_guard guard(lock_);
        if (spare_.empty()) return {};
        std::vector<std::uint8_t> planes = std::move(spare_.back());
        spare_.pop_back();
        return planes;
    }
    void give(std::vector<std::uint8_t> planes)
    {
        std::lock_guard guard(lock_);
        spare_.push_back(std::move(planes));
    }

private:
    std::mutex lock_;
    std::vector<std::vector<std::uint8_t>> spare_;
};

void convertToYuv(ComposedFrame& frame, PlanePool& pool)
{
    const int w = frame.image.width();
    const int h = frame.image.height();
    frame.planes = pool.take();
    frame.planes.resize(size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w, h, 1)));
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    av_image_fill_arrays(planes, strides, frame.planes.data(), AV_PIX_FMT_YUV420P, w, h, 1);
    convertToYuv420(frame.image, planes, strides);
    frame.image = {};
}

// Composing a frame costs a fraction of encoding it, so half the cores compose (and keep half as
// many frames in flight) while x264's own threads have the rest.
int composingThreads(const MovieEncoding& encoding)
{
    if (encoding.threads > 0) return encoding.threads;
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

void writeMovie(QPromise<void>& promise, const BuiltComposition& built, const VideoComposition& video,
    const QString& path, const MovieEncoding& encoding)
{
    ExportFile file(path);
    if (file.temporaryPath().isEmpty()) throw MediaError::failed(file.error());

    MediaReader audio(built, MediaReader::Access::sequential);
    MovieSettings settings = movieExportSettings(video, encoding);
    settings.path = file.temporaryPath();
    if (audio.hasAudio())
        settings.audioTracks.push_back(MovieAudioTrack {
            MediaReader::kAudioRate, MediaReader::kAudioChannels, MovieSampleFormat::float32 });
    // Before the writer, which may hold pictures of the pool until it is gone.
    PlanePool pool;
    MovieWriter writer;
    QString error;
    if (!writer.open(settings, &error)) throw MediaError::failed(error);

    const std::int64_t count = movieFrameCount(built.duration(), video.frameRate);
    const std::int64_t totalSamples = std::llround(built.duration() * MediaReader::kAudioRate);
    std::vector<float> samples;
    std::int64_t written = 0;
    // Sound goes in beside the pictures, up to the end of each frame, so the file interleaves them
    // and nothing piles up in memory.
    auto writeSoundUntil = [&](std::int64_t until) {
        if (!audio.hasAudio()) return;
        until = std::min(until, totalSamples);
        while (written < until) {
            const int chunk = int(std::min<std::int64_t>(until - written, 4096));
            samples.resize(size_t(chunk) * MediaReader::kAudioChannels);
            audio.readAudio(written, chunk, samples.data());
            if (!writer.writeAudio(0, samples.data(), chunk, &error)) throw MediaError::failed(error);
            written += chunk;
        }
    };

    promise.setProgressRange(0, kProgressSteps);
    ExportPipeline pipeline(built, video, composingThreads(encoding));
    const bool finished = pipeline.run(
        count, [&](std::int64_t i) { return video.frameTime(i); },
        [&](ComposedFrame& frame) { convertToYuv(frame, pool); },
        [&](ComposedFrame& frame) {
            VideoFrame picture;
            picture.width = video.renderSize.width();
            picture.height = video.renderSize.height();
            picture.pixelFormat = AV_PIX_FMT_YUV420P;
            std::uint8_t* planes[4] = {};
            av_image_fill_arrays(planes, picture.linesize, frame.planes.data(), AV_PIX_FMT_YUV420P,
                picture.width, picture.height, 1);
            for (int i = 0; i < 4; ++i)
                picture.data[i] = planes[i];
            // Back to the pool once the encoder lets go of them.
            picture.keepAlive = std::shared_ptr<std::vector<std::uint8_t>>(
                new std::vector<std::uint8_t>(std::move(frame.planes)),
                [&pool](std::vector<std::uint8_t>* used) {
                    pool.give(std::move(*used));
                    delete used;
                });
            if (!writer.writeVideo(picture, frame.time, &error)) throw MediaError::failed(error);
            writeSoundUntil(std::llround(video.frameTime(frame.index + 1) * MediaReader::kAudioRate));
            promise.setProgressValue(int(kProgressSteps * (frame.index + 1) / count));
        },
        [&] { return promise.isCanceled(); });
    if (!finished) return;
    writeSoundUntil(totalSamples);
    if (!writer.finish(&error)) throw MediaError::failed(error);
    if (!file.commit(&error)) throw MediaError::failed(error);
}

} // namespace

std::int64_t movieFrameCount(double duration, int fps)
{
    if (!(duration > 0)) return 1;
    // A duration a hair over a whole number of frames (a rounding of ticks) adds no frame.
    return std::max<std::int64_t>(1, std::int64_t(std::ceil(duration * std::max(fps, 1) - 1e-6)));
}

MovieSettings movieExportSettings(const VideoComposition& video, const MovieEncoding& encoding)
{
    MovieSettings settings;
    settings.width = video.renderSize.width();
    settings.height = video.renderSize.height();
    settings.frameRate = video.frameRate;
    settings.preset = encoding.preset;
    settings.crf = encoding.crf;
    settings.container = MovieContainer::faststartMp4;
    settings.audioCodec = MovieAudioCodec::aac;
    return settings;
}

QFuture<void> exportMovie(
    const BuiltComposition& built, const VideoComposition& video, const QString& path, MovieEncoding encoding)
{
    return JobQueue::workerPool().runWithPromise([built, video, path, encoding](QPromise<void>& promise) {
        writeMovie(promise, built, video, path, encoding);
    });
}

} // namespace tavelo
