/*
 * Shows a live camera picture by splitting the work between the GUI thread and one worker thread.
 * show() stores the wanted id and a new generation number, raises a flag that breaks blocking
 * FFmpeg calls, and wakes the worker. The worker then closes the old camera, opens the new one and
 * loops over reading, decoding, scaling and publishing. A published picture waits under its own
 * lock while a queued call to deliverPicture() tells the GUI thread to fetch it. The generation
 * numbers keep late pictures of an earlier request from appearing after a switch.
 */
#include "home/CameraPreviewSession.h"

#include "capture/CameraHandoff.h"
#include "core/ThreadName.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"
#include "media/ScalerImage.h"

#include <QLoggingCategory>

#include <atomic>
#include <condition_variable>
#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace tavelo {

namespace {

Q_LOGGING_CATEGORY(lcPreview, "tavelo.home")

enum class ReadResult { picture, nothingYet, interrupted, ended };

} // namespace

// Shared by the session and its thread, so whichever lets go last frees it. The request, the
// picture and the session pointer each have their own mutex, and no code here holds two of them at
// once.
struct CameraPreviewSession::Worker {
    explicit Worker(QString format, CameraPreviewSession* session)
        : inputFormat(std::move(format))
        , session(session)
    {
    }

    const QString inputFormat;
    std::mutex sessionLock;
    CameraPreviewSession* session; // guarded by `sessionLock`; null once the session is gone

    // Covers the request fields only; the worker gives it up before it opens or reads, so show()
    // doesn't wait for the camera.
    std::mutex lock;
    std::condition_variable wake;
    QString wanted; // guarded by `lock`: the camera to show, empty for none
    int wantedGeneration = 0; // guarded by `lock`
    bool quit = false; // guarded by `lock`
    // Set with every change of `wanted` or `quit`: breaks a blocking open or read.
    std::atomic<bool> changed { false };

    std::mutex pictureLock;
    QImage picture; // guarded by `pictureLock`
    int pictureGeneration = 0; // guarded by `pictureLock`: pictures of older requests are dropped
    // True while a deliverPicture() call is queued and has not yet run.
    std::atomic<bool> posted { false };

    // Worker thread only.
    ffmpeg::Input input;
    ffmpeg::Codec decoder;
    ffmpeg::Scaler scaler;
    ffmpeg::Packet packet;
    ffmpeg::Frame frame;
    int stream = -1;
    // Whether open() has counted this camera in cameraHandoff; it lets close() run repeatedly and
    // still release once per hold.
    bool holding = false;
    // The last request acted on, not proof of an open camera: it keeps its value after a failed
    // open or an ended stream.
    QString openID;
    int openGeneration = 0;

    // FFmpeg polls this during blocking calls; a nonzero answer makes them give up with
    // AVERROR_EXIT.
    static int interrupted(void* self) { return static_cast<Worker*>(self)->changed.load() ? 1 : 0; }

    // Each turn takes over the newest request, then either switches cameras or reads once from the
    // open one. Quitting leaves the loop, and the camera is closed on this same thread.
    void run()
    {
        nameCurrentThread("quillboard.preview");
        packet.reset(av_packet_alloc());
        frame.reset(av_frame_alloc());
        for (;;) {
            QString want;
            {
                std::unique_lock guard(lock);
                // An open input keeps the loop turning without sleep. After a failed open or an
                // ended stream the input is null and openID equals the request, so the thread
                // sleeps instead of retrying the same camera endlessly.
                wake.wait(guard, [&] { return quit || wanted != openID || input != nullptr; });
                if (quit) break;
                want = wanted;
                // Taken even when the id is unchanged: going from one camera to none and quickly
                // back keeps the camera open, but its pictures must carry the newest generation to
                // be accepted.
                openGeneration = wantedGeneration;
                // Cleared under the lock that show() and the destructor hold while setting it. A
                // later change raises it again, so none is lost between this copy and the next
                // blocking call.
                changed = false;
            }
            if (want != openID) {
                close();
                // Set before open() so that a failure also counts as handled.
                openID = want;
                if (!want.isEmpty()) open(want);
                continue;
            }
            const ReadResult result = readPicture();
            if (result == ReadResult::ended) {
                qCInfo(lcPreview) << "The camera preview stopped delivering pictures.";
                close(); // waits for another camera to be chosen
            }
        }
        close();
        frame.reset();
        packet.reset();
    }

    // Leaves either a ready input and decoder or, through close(), nothing at all. The context is
    // allocated by hand because the interrupt callback must be in place before
    // avformat_open_input() starts to block.
    void open(const QString& id)
    {
        ffmpeg::sendLogToMediaCategory();
        static std::once_flag registered;
        std::call_once(registered, [] { avdevice_register_all(); });
        // Counted before the open, so a take never slips in while it is under way.
        cameraHandoff::hold();
        holding = true;
        const AVInputFormat* format = av_find_input_format(inputFormat.toUtf8().constData());
        AVFormatContext* context = avformat_alloc_context();
        context->interrupt_callback = { &Worker::interrupted, this };
        const QByteArray url = id.toUtf8();
        // A failed open frees the context itself; one never opened is closed with the others.
        int rc = format ? avformat_open_input(&context, url.constData(), format, nullptr)
                        : AVERROR_DEMUXER_NOT_FOUND;
        input.reset(context);
        // `rc` takes the stream index too: zero or more is a stream, a negative value is an error.
        if (rc >= 0) rc = stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (rc >= 0) {
            const AVCodecParameters* parameters = input->streams[stream]->codecpar;
            const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
            decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
            if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0
                || avcodec_open2(decoder.get(), codec, nullptr) < 0)
                rc = AVERROR_DECODER_NOT_FOUND;
        }
        if (rc < 0) {
            // AVERROR_EXIT means a newer request or the shutdown cut the open short, which is no
            // failure to log.
            if (rc != AVERROR_EXIT)
                qCInfo(lcPreview) << "The camera for the preview could not be opened:" << id;
            close();
        }
    }

    // Works from any half-open state, since resetting an empty handle does nothing.
    void close()
    {
        decoder.reset();
        input.reset();
        scaler.reset();
        stream = -1;
        // Must follow input.reset(): a take waiting on the handoff may go on as soon as the count
        // drops, and the device has to be closed by then.
        if (holding) cameraHandoff::release();
        holding = false;
    }

    // Reads one packet and publishes every frame the decoder yields for it. One packet may give no
    // frame yet, which is reported as nothingYet and simply leads to another turn.
    ReadResult readPicture()
    {
        const int rc = av_read_frame(input.get(), packet.get());
        if (rc == AVERROR_EXIT) return ReadResult::interrupted;
        if (rc == AVERROR(EAGAIN)) return ReadResult::nothingYet;
        if (rc < 0) return ReadResult::ended;
        if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            return ReadResult::nothingYet;
        }
        avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        bool any = false;
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            publish(convert(frame.get()));
            av_frame_unref(frame.get());
            any = true;
        }
        return any ? ReadResult::picture : ReadResult::nothingYet;
    }

    // Scales the shorter side down to kPictureSide and never enlarges. A 1600×800 frame gets scale
    // 200 / 800 = 0.25 and becomes 400×200; a 160×120 frame keeps its size. Each side stays at
    // least 2 pixels, and a null image reports failure.
    QImage convert(const AVFrame* source)
    {
        if (source->width <= 0 || source->height <= 0) return {};
        const double scale = std::min(1.0, double(kPictureSide) / std::min(source->width, source->height));
        const int width = std::max(2, int(source->width * scale));
        const int height = std::max(2, int(source->height * scale));
        // The cached context is handed over: it comes back reused, or freed and replaced.
        scaler.reset(sws_getCachedContext(scaler.release(), source->width, source->height,
            AVPixelFormat(source->format), width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
            nullptr));
        if (!scaler) return {};
        QImage image = scalerImage(QSize(width, height));
        if (image.isNull()) return {};
        // BGRA is one packed plane, so only the first pointer and stride are used.
        uint8_t* planes[4] = { image.bits(), nullptr, nullptr, nullptr };
        int strides[4] = { int(image.bytesPerLine()), 0, 0, 0 };
        sws_scale(scaler.get(), source->data, source->linesize, 0, source->height, planes, strides);
        return image;
    }

    void publish(QImage image)
    {
        // A failed conversion leaves the previous picture standing.
        if (image.isNull()) return;
        {
            std::lock_guard guard(pictureLock);
            // If a camera was shown as generation 1 and stop() made it 2, a frame still decoded
            // under 1 ends here and cannot refill the cleared picture.
            if (pictureGeneration != openGeneration) return;
            picture = std::move(image);
        }
        // A delivery already queued will fetch this newer picture, so a slow GUI thread never
        // piles up calls.
        if (posted.exchange(true)) return;
        // Held across the post, so the destructor cannot finish clearing the pointer, and the
        // session cannot go away, in the middle of it.
        std::lock_guard guard(sessionLock);
        if (session)
            QMetaObject::invokeMethod(session, &CameraPreviewSession::deliverPicture, Qt::QueuedConnection);
    }
};

CameraPreviewSession::CameraPreviewSession(QString inputFormat, QObject* parent)
    : QObject(parent)
    , worker_(std::make_shared<Worker>(std::move(inputFormat), this))
{
    // The thread holds its own share of the worker, which therefore outlives the session when the
    // destructor detaches.
    thread_ = std::thread([worker = worker_] { worker->run(); });
}

// Cuts the worker's way back to this object first, then asks it to quit; `changed` also breaks an
// open or read that is blocking.
CameraPreviewSession::~CameraPreviewSession()
{
    {
        std::lock_guard guard(worker_->sessionLock);
        worker_->session = nullptr;
    }
    {
        std::lock_guard guard(worker_->lock);
        worker_->quit = true;
        worker_->changed = true;
    }
    worker_->wake.notify_all();
    // Closing a camera can take a moment; the worker finishes it on its own, holding the camera in
    // cameraHandoff until it is closed, and the GUI thread goes on.
    thread_.detach();
}

// Records the request first and then clears the picture under the new generation. A frame
// published between the two steps is either cleared or dropped by its number.
void CameraPreviewSession::show(const QString& deviceId)
{
    if (deviceId == currentID_) return;
    currentID_ = deviceId;
    int generation = 0;
    {
        std::lock_guard guard(worker_->lock);
        worker_->wanted = deviceId;
        generation = ++worker_->wantedGeneration;
        worker_->changed = true;
    }
    {
        std::lock_guard guard(worker_->pictureLock);
        worker_->pictureGeneration = generation;
        worker_->picture = {};
    }
    worker_->wake.notify_all();
    // The picture is null by now, so views go blank at once instead of showing the old camera
    // until the new one delivers.
    emit pictureChanged();
}

void CameraPreviewSession::stop()
{
    show(QString());
}

QImage CameraPreviewSession::picture() const
{
    std::lock_guard guard(worker_->pictureLock);
    return worker_->picture;
}

void CameraPreviewSession::deliverPicture()
{
    // Cleared before the signal: a picture that arrives while slots run then queues a delivery of
    // its own.
    worker_->posted = false;
    emit pictureChanged();
}

} // namespace tavelo
