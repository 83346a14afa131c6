/*
 * Reads a camera on a worker thread and, while a movie is wanted, writes its decoded pictures to a
 * file. configure opens the device and the decoder and then starts the thread, which alone uses
 * them from there on. startRecording and stopRecording only set flags under the lock; the thread
 * looks at them with each decoded frame, so the movie writer never leaves that thread. The start
 * time and the finished flag travel back to callers under the same lock.
 */
#include "capture/CameraRecorder.h"

#include "capture/CaptureLogging.h"
#include "capture/HostTime.h"
#include "capture/RecordingError.h"
#include "core/Clock.h"
#include "core/ThreadName.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"
#include "media/MovieWriter.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace tavelo {

namespace {

constexpr int kStopPolls = 250; // 20 ms each

} // namespace

struct CameraRecorder::State {
    ffmpeg::Input input;
    ffmpeg::Codec decoder;
    int stream = -1;
    std::atomic<bool> sessionStopped { false };

    mutable std::mutex lock;
    QString path; // set by startRecording
    bool recording = false; // the movie is wanted
    bool stopWanted = false; // finish the movie
    double hostStart = 0;
    bool finished = false;

    // FFmpeg polls this during blocking calls that support it, and 1 makes them give up, so a
    // stopped session need not wait for them.
    static int interrupted(void* self) { return static_cast<State*>(self)->sessionStopped ? 1 : 0; }
    void run();
};

void CameraRecorder::State::run()
{
    nameCurrentThread("quillboard.camera");
    const ffmpeg::Packet ownedPacket(av_packet_alloc());
    const ffmpeg::Frame ownedFrame(av_frame_alloc());
    AVPacket* packet = ownedPacket.get();
    AVFrame* frame = ownedFrame.get();
    std::unique_ptr<MovieWriter> writer;
    // The file is finished before recording turns false, because stopRecording takes that flag as
    // the sign that the movie is complete. A movie that never got a first frame has hostStart 0
    // and is not reported as finished. A second call finds no writer and changes nothing.
    auto finishMovie = [&] {
        if (writer) writer->finish();
        writer.reset();
        std::lock_guard guard(lock);
        recording = false;
        if (hostStart > 0) finished = true;
    };
    while (packet && frame && !sessionStopped && av_read_frame(input.get(), packet) >= 0) {
        // Taken before decoding, so that the time the decoder needs does not shift the picture's
        // place in the movie.
        const double arrived = hostTime();
        if (packet->stream_index != stream) {
            av_packet_unref(packet);
            continue;
        }
        avcodec_send_packet(decoder.get(), packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(decoder.get(), frame) >= 0) {
            QString moviePath;
            bool stopNow = false;
            {
                // Both flags are copied in one short lock, so the encoding below never holds up a
                // caller of isRecording.
                std::lock_guard guard(lock);
                if (recording) moviePath = path;
                stopNow = stopWanted;
            }
            if (stopNow) {
                // A stop that arrives before the first frame has no writer yet but must still
                // clear recording, hence the test of the path. stopWanted stays set, so later
                // frames are decoded and dropped.
                if (writer || moviePath.size()) finishMovie();
            } else if (!moviePath.isEmpty()) {
                // The movie is opened only now because its size comes from the first decoded
                // picture.
                if (!writer) {
                    MovieSettings settings;
                    settings.path = moviePath;
                    // Clearing the lowest bit makes a side even: 641 becomes 640. A side of 1
                    // would become 0 and is raised to 2.
                    settings.width = std::max(2, frame->width & ~1);
                    settings.height = std::max(2, frame->height & ~1);
                    const AVRational rate = input->streams[stream]->avg_frame_rate;
                    // A camera that reports no usable rate counts as 30 frames a second, which
                    // gives a key interval of 15.
                    settings.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30;
                    // Key frames every half second, as in the screen movie, for the editor's seeks.
                    settings.keyInterval = std::max(1, int(std::lround(settings.frameRate / 2)));
                    writer = std::make_unique<MovieWriter>();
                    if (!writer->open(settings)) {
                        // A camera that can't be recorded leaves the take without camera.
                        qCInfo(lcCapture) << "the camera's movie could not be started; recording without it";
                        // Clearing the flag and the path keeps the next frame from trying to open
                        // the movie again. The break leaves only the decoding loop, so the camera
                        // goes on being read.
                        writer.reset();
                        std::lock_guard guard(lock);
                        recording = false;
                        path.clear();
                        break;
                    }
                    std::lock_guard guard(lock);
                    hostStart = arrived;
                }
                VideoFrame picture;
                for (int i = 0; i < 4; ++i) {
                    picture.data[i] = frame->data[i];
                    picture.linesize[i] = frame->linesize[i];
                }
                picture.width = frame->width;
                picture.height = frame->height;
                picture.pixelFormat = frame->format;
                double start = 0;
                {
                    std::lock_guard guard(lock);
                    start = hostStart;
                }
                // Times count from the first frame, which is therefore written at 0. When a write
                // fails, the movie ends there while the session goes on.
                if (!writer->writeVideo(picture, arrived - start)) finishMovie();
            }
            av_frame_unref(frame);
        }
    }
    // Reached when the session stops or the camera fails. It closes a movie still open and clears
    // recording, so that stopRecording does not wait out its limit.
    finishMovie();
}

CameraRecorder::CameraRecorder(QString inputFormat)
    : inputFormat_(std::move(inputFormat))
    , state_(std::make_shared<State>())
{
}

// The thread must be joined before thread_ is destroyed, since destroying a joinable std::thread
// terminates the program.
CameraRecorder::~CameraRecorder()
{
    stopSession();
}

std::optional<QString> CameraRecorder::defaultDevice()
{
    // QDir::System is needed to list device nodes, which are not regular files. Names sort as
    // text, so video10 comes before video2.
    const QStringList names
        = QDir(QStringLiteral("/dev")).entryList({ QStringLiteral("video*") }, QDir::System, QDir::Name);
    if (names.isEmpty()) return std::nullopt;
    return QStringLiteral("/dev/") + names.first();
}

void CameraRecorder::configure(std::optional<QString> deviceId)
{
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });
    const bool v4l2 = inputFormat_ == QLatin1String("v4l2");
    std::optional<QString> device = deviceId;
    // A camera unplugged since the list was read: record with the default one.
    if (v4l2 && (!device || !QFile::exists(*device))) device = defaultDevice();
    if (!device || device->isEmpty()) throw RecordingError::noCamera();

    ffmpeg::sendLogToMediaCategory();
    const AVInputFormat* format = av_find_input_format(inputFormat_.toUtf8().constData());
    if (!format) throw RecordingError::noCamera();
    const QByteArray url = device->toUtf8();
    auto open = [&](bool hd) {
        // The context is allocated here so that the interrupt callback already works during the
        // open. avformat_open_input frees it on failure, so only a successful open hands it to
        // state_.
        AVFormatContext* context = avformat_alloc_context();
        context->interrupt_callback = { &State::interrupted, state_.get() };
        AVDictionary* options = nullptr;
        if (hd) av_dict_set(&options, "video_size", "1280x720", 0);
        const int rc = avformat_open_input(&context, url.constData(), format, &options);
        av_dict_free(&options);
        if (rc >= 0) state_->input.reset(context);
        return rc;
    };
    // Only V4L2 is asked for 1280×720; for another input format the -1 leads straight to the open
    // without a size.
    int rc = v4l2 ? open(true) : -1;
    if (rc < 0) rc = open(false); // a camera without 1280×720 records at its own size
    if (rc < 0)
        throw RecordingError::failed(
            QStringLiteral("The camera could not be opened: %1").arg(ffmpeg::errorText(rc)));
    state_->stream = av_find_best_stream(state_->input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (state_->stream < 0) throw RecordingError::noCamera();
    const AVCodecParameters* parameters = state_->input->streams[state_->stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    state_->decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!state_->decoder || avcodec_parameters_to_context(state_->decoder.get(), parameters) < 0
        || avcodec_open2(state_->decoder.get(), codec, nullptr) < 0)
        throw RecordingError::failed(QStringLiteral("The camera's pictures can't be read."));
    // The thread holds its own share of the State, which so lives at least as long as run uses it.
    thread_ = std::thread([state = state_] { state->run(); });
}

void CameraRecorder::startRecording(const QString& path)
{
    std::lock_guard guard(state_->lock);
    state_->path = path;
    state_->recording = true;
}

bool CameraRecorder::isRecording() const
{
    std::lock_guard guard(state_->lock);
    return state_->recording;
}

QCoro::Task<void> CameraRecorder::stopRecording()
{
    {
        std::lock_guard guard(state_->lock);
        // Returning before stopWanted is set leaves a later startRecording able to begin a movie.
        if (!state_->recording) co_return;
        state_->stopWanted = true;
    }
    // 250 polls of 20 ms make 5 seconds. The thread sees the stop only with its next decoded
    // frame, so a camera that sends nothing would otherwise hold the caller here for good.
    for (int i = 0; i < kStopPolls && isRecording(); ++i)
        co_await Clock::shared().sleep(0.02);
}

void CameraRecorder::stopSession()
{
    // The flag has to be set before the join, as it is what ends the reading loop. Calling this
    // again is harmless because the thread is no longer joinable.
    state_->sessionStopped = true;
    if (thread_.joinable()) thread_.join();
}

double CameraRecorder::hostStart() const
{
    std::lock_guard guard(state_->lock);
    return state_->hostStart;
}

bool CameraRecorder::isFinished() const
{
    std::lock_guard guard(state_->lock);
    return state_->finished;
}

} // namespace tavelo
