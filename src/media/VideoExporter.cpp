#include "media/VideoExporter.h"

#include "core/JobQueue.h"
#include "core/ThreadName.h"
#include "media/ExportFile.h"
#include "media/ExportPipeline.h"
#include "media/FfmpegHandles.h"
#include "media/MediaError.h"
#include "media/MediaReader.h"
#include "media/MovieWriter.h"

#include <QPromise>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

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

// The sound is read, mixed and encoded on a thread of its own beside the pictures: on the thread
// that feeds the encoder it took a fifth of the time, which the pictures then waited for. It keeps
// within a second of them either way, so the muxer, which lays the packets out by time whatever
// order they come in, writes the same file as when they were written one after the other.
class SoundFeeder {
public:
    SoundFeeder(MediaReader& reader, MovieWriter& writer, std::int64_t total)
        : reader_(reader)
        , writer_(writer)
        , total_(reader.hasAudio() ? total : 0)
    {
        if (total_ > 0) thread_ = std::thread([this] { run(); });
    }
    ~SoundFeeder()
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    SoundFeeder(const SoundFeeder&) = delete;
    SoundFeeder& operator=(const SoundFeeder&) = delete;

    // Called before the pictures up to sample `until` go to the encoder: lets the sound run a second
    // past them and waits while it is more than a second behind. Rethrows what writing it threw.
    void keepPace(std::int64_t until)
    {
        if (total_ == 0) return;
        std::unique_lock guard(lock_);
        allowed_ = std::min(until + kSoundLead, total_);
        changed_.notify_all();
        const std::int64_t needed = std::min(until - kSoundLead, total_);
        changed_.wait(guard, [&] { return failure_ || written_ >= needed; });
        if (failure_) std::rethrow_exception(failure_);
    }

    // Writes the rest of the sound and waits for it.
    void finish()
    {
        if (total_ == 0) return;
        keepPace(total_ + kSoundLead);
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    static constexpr std::int64_t kSoundLead = MediaReader::kAudioRate;
    static constexpr int kChunk = 4096;

    void run()
    {
        nameCurrentThread("quillboard.sound");
        std::vector<float> samples(size_t(kChunk) * MediaReader::kAudioChannels);
        std::int64_t written = 0;
        try {
            for (;;) {
                std::int64_t until = 0;
                {
                    std::unique_lock guard(lock_);
                    changed_.wait(guard, [&] { return stopping_ || allowed_ > written; });
                    if (stopping_) return;
                    until = allowed_;
                }
                while (written < until) {
                    const int chunk = int(std::min<std::int64_t>(until - written, kChunk));
                    reader_.readAudio(written, chunk, samples.data());
                    QString error;
                    if (!writer_.writeAudio(0, samples.data(), chunk, &error))
                        throw MediaError::failed(error);
                    written += chunk;
                }
                std::lock_guard guard(lock_);
                written_ = written;
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard guard(lock_);
            failure_ = std::current_exception();
            changed_.notify_all();
        }
    }

    MediaReader& reader_;
    MovieWriter& writer_;
    const std::int64_t total_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::int64_t allowed_ = 0;
    std::int64_t written_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
};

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
    // The writer's messages name the hidden file it writes; the user knows the one they chose.
    const auto failed
        = [&](QString message) { return MediaError::failed(message.replace(file.temporaryPath(), path)); };
    const auto namingTheFile = [&](const auto& step) {
        try {
            step();
        } catch (const MediaError& error) {
            throw failed(error.message());
        }
    };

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
    // x264 takes tens of milliseconds to start its threads and buffers: it starts while the first
    // frames are read and drawn, and the first frame waits for it. Until then nothing touches the
    // writer: the sound is written only as far as the pictures have gone.
    QString openError;
    std::future<bool> opened
        = std::async(std::launch::async, [&] { return writer.open(settings, &openError); });
    auto waitForWriter = [&] {
        if (opened.valid() && !opened.get()) throw failed(openError);
    };

    const std::int64_t count = movieFrameCount(built.duration(), video.frameRate);
    SoundFeeder sound(audio, writer, std::llround(built.duration() * MediaReader::kAudioRate));
    auto samplesUntil
        = [&](std::int64_t frame) { return std::llround(video.frameTime(frame) * MediaReader::kAudioRate); };

    promise.setProgressRange(0, kProgressSteps);
    ExportPipeline pipeline(built, video, composingThreads(encoding));
    pipeline.setDirectScreen(true);
    const bool finished = pipeline.run(
        count, [&](std::int64_t i) { return video.frameTime(i); },
        [&](ComposedFrame& frame) {
            frame.planes = pool.take();
            encoderPlanes(frame, frame.planes);
        },
        [&](ComposedFrame& frame) {
            waitForWriter();
            namingTheFile([&] { sound.keepPace(samplesUntil(frame.index + 1)); });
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
            if (!writer.writeVideo(picture, frame.time, &error)) throw failed(error);
            promise.setProgressValue(int(kProgressSteps * (frame.index + 1) / count));
        },
        [&] { return promise.isCanceled(); });
    if (!finished) return;
    waitForWriter();
    namingTheFile([&] { sound.finish(); });
    if (!writer.finish(&error)) throw failed(error);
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
