#include "capture/ScreenRecorder.h"

#include "capture/CaptureGeometry.h"
#include "capture/CaptureLogging.h"
#include "capture/FrameSource.h"
#include "capture/HostTime.h"
#include "capture/PulseCapture.h"
#include "capture/RecordingError.h"
#include "capture/WindowPixmap.h"
#include "capture/X11Connection.h"
#include "core/Clock.h"
#include "core/ThreadName.h"
#include "media/MovieWriter.h"
#include "media/YuvConversion.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

namespace tavelo {

namespace {

constexpr int kSampleRate = 48000;
// About 170 ms of frames absorb the encoder's hiccups when the machine is busy.
constexpr int kQueueDepth = 10;
// Threads that turn captured pictures into the encoder's colours beside the encoder thread, which
// converts too when they fall behind. A 1080p picture takes a few milliseconds; spread over
// threads, a busy machine that hands each thread a fraction of a core still keeps up with 60
// frames a second.
constexpr int kConverters = 2;
// 150 polls of 20 ms: about 3 s for the first frame.
constexpr int kStartPolls = 150;
// Finishing rewrites the fragmented movie into an ordinary one, a few seconds for a long take.
constexpr int kFinishPolls = 1500;
constexpr int kAbandonPolls = 50;
// Audio that lands this far from where its time stamp puts it is moved there (silence added, or
// the overlap dropped), which keeps sound and picture within 40 ms over long takes.
constexpr double kAudioSlack = 0.03;
// The free space on the movie's disk is looked at about every 250 ms (and before the first frame).
constexpr int kDiskCheckTicks = 15;
// A recorded display's size (its resolution changed) is looked at about every 250 ms.
constexpr int kDisplayCheckTicks = 15;
// Grabs of a display or area failing this long, with the display still there, end the take.
constexpr double kLongestGrabFailure = 1.0;
// The movie of a window starts at its first picture that looks painted, or after this long (well
// within the time start() gives the first frame).
constexpr double kLongestRedrawWait = std::chrono::duration<double>(WindowPixmap::kLongestRedrawWait).count();

// Room after a frame for the vector code of the colour conversion, which may read a little past
// the last row.
constexpr size_t kPadding = 64;

// A shared-memory segment the X server writes captured pictures into.
class ShmImage : public FrameSource::Buffer {
public:
    ShmImage(xcb_connection_t* connection)
        : connection_(connection)
    {
    }
    ~ShmImage() override { release(); }

    bool reserve(size_t bytes)
    {
        if (bytes <= size_) return true;
        release();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        segment_ = xcb_generate_id(connection_);
        xcb_generic_error_t* error
            = xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_, id, 0));
        // The segment lives on while attached; removing it now means nothing leaks if we die.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            shmdt(address);
            segment_ = 0;
            return false;
        }
        data_ = static_cast<std::uint8_t*>(address);
        size_ = bytes;
        return true;
    }

    // Copies the drawable's rectangle into the segment.
    bool grab(xcb_drawable_t drawable, int x, int y, int width, int height)
    {
        if (!reserve(size_t(width) * size_t(height) * 4)) return false;
        auto* reply = xcb_shm_get_image_reply(connection_,
            xcb_shm_get_image(connection_, drawable, std::int16_t(x), std::int16_t(y), std::uint16_t(width),
                std::uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr);
        if (!reply) return false;
        const bool ok = reply->depth == 24 || reply->depth == 32;
        std::free(reply);
        return ok;
    }

    std::uint8_t* data() override { return data_; }
    const std::uint8_t* data() const { return data_; }

private:
    void release()
    {
        if (!data_) return;
        xcb_shm_detach(connection_, segment_);
        xcb_flush(connection_);
        shmdt(data_);
        data_ = nullptr;
        size_ = 0;
    }

    xcb_connection_t* connection_;
    xcb_shm_seg_t segment_ = 0;
    std::uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Frames are captured straight into the source's memory (shared with the X server for X11) and
// converted for the encoder from there.
using Pixels = std::unique_ptr<FrameSource::Buffer>;

// A captured picture in the encoder's form: YUV 4:2:0 planes, each row aligned for the encoder's
// vector code.
class YuvPicture {
public:
    explicit YuvPicture(QSize size)
        : size_(size)
    {
        strides_[0] = aligned(size.width());
        strides_[1] = strides_[2] = aligned((size.width() + 1) / 2);
        const size_t luma = size_t(strides_[0]) * size_t(size.height());
        const size_t chroma = size_t(strides_[1]) * size_t((size.height() + 1) / 2);
        data_.reset(static_cast<std::uint8_t*>(av_malloc(luma + 2 * chroma)));
        if (!data_) return;
        planes_[0] = data_.get();
        planes_[1] = planes_[0] + luma;
        planes_[2] = planes_[1] + chroma;
    }

    bool isNull() const { return !data_; }

    // Converts a BGRX picture of this size (rows back to back) into the planes.
    void convert(const std::uint8_t* bgrx)
    {
        const QImage image(bgrx, size_.width(), size_.height(), size_.width() * 4, QImage::Format_RGB32);
        convertToYuv420(image, planes_, strides_);
    }

    VideoFrame frame() const
    {
        VideoFrame frame;
        for (int i = 0; i < 3; ++i) {
            frame.data[i] = planes_[i];
            frame.linesize[i] = strides_[i];
        }
        frame.width = size_.width();
        frame.height = size_.height();
        frame.pixelFormat = AV_PIX_FMT_YUV420P;
        return frame;
    }

private:
    static int aligned(int bytes) { return (bytes + 63) / 64 * 64; }

    struct Free {
        void operator()(std::uint8_t* data) const { av_free(data); }
    };
    QSize size_;
    std::unique_ptr<std::uint8_t, Free> data_;
    std::uint8_t* planes_[3] = {};
    int strides_[3] = {};
};

// Converted pictures handed back by the encoder once it has read them, for the next frames. Shared
// with every picture lent out, which may come back after the recorder's queue is gone.
class PicturePool {
public:
    explicit PicturePool(QSize size)
        : size_(size)
    {
    }

    // A picture to convert into; null when memory runs out.
    std::shared_ptr<YuvPicture> take(const std::shared_ptr<PicturePool>& self)
    {
        std::unique_ptr<YuvPicture> picture;
        {
            std::lock_guard guard(lock_);
            if (!spare_.empty()) {
                picture = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (!picture) picture = std::make_unique<YuvPicture>(size_);
        if (picture->isNull()) return nullptr;
        return std::shared_ptr<YuvPicture>(picture.release(), [self](YuvPicture* returned) {
            std::lock_guard guard(self->lock_);
            self->spare_.emplace_back(returned);
        });
    }

private:
    const QSize size_;
    std::mutex lock_;
    std::vector<std::unique_ptr<YuvPicture>> spare_;
};

// A frame on its way to the encoder: grabbed into `pixels`, then converted into `picture` (and its
// grab buffer given back) by whichever thread claimed it. Frames are written in queue order.
struct Frame {
    Pixels pixels;
    double time = 0;
    bool claimed = false;
    bool converted = false;
    std::shared_ptr<YuvPicture> picture; // null after conversion when memory ran out
};

// Grabs of the X11 screen: the main display (following a change of its resolution), an area of
// it, or one window through XComposite, so covered windows record too.
class X11FrameSource : public FrameSource {
public:
    explicit X11FrameSource(QString displayName)
        : displayName_(std::move(displayName))
    {
    }

    Take open(const CaptureSource& source) override;
    std::unique_ptr<Buffer> newBuffer(std::size_t bytes) override
    {
        auto buffer = std::make_unique<ShmImage>(x11_->get());
        if (!buffer->reserve(bytes)) buffer.reset();
        return buffer;
    }
    Grab grab(Buffer& into, double now, QString& failure) override;
    QString noFirstPicture(const CaptureSource& source) const override
    {
        return source.kind == CaptureSource::Kind::window
            ? QStringLiteral(
                "The screen recording didn't start: no picture came from the window within 3 seconds.")
            : QStringLiteral(
                "The screen recording didn't start: no picture came from the display within 3 seconds.");
    }

private:
    bool grabWindow(std::uint8_t* out, QString& failure);
    bool grabDisplay(const QRect& shown, ShmImage& scratch);

    QString displayName_;
    // Declared first: the buffers shared with the X server go before their connection.
    std::optional<X11Connection> x11_;
    std::optional<WindowPixmap> window_;
    std::optional<ShmImage> windowCopy_; // the whole window, copied from its pixmap
    std::optional<ShmImage> other_; // a display of another size than the take
    QSize take_;
    QRect shown_;
    bool followDisplay_ = false;
    double failingSince_ = -1;
    double staleSince_ = -1;
    bool taking_ = false;
    long tick_ = 0;
};

FrameSource::Take X11FrameSource::open(const CaptureSource& source)
{
    x11_.emplace(displayName_);
    X11Connection& x11 = *x11_;
    if (x11.hasError()) throw RecordingError::noDisplay();
    xcb_connection_t* c = x11.get();
    const QRect display = x11.mainDisplay();
    Take take;
    switch (source.kind) {
    case CaptureSource::Kind::display:
        take.rect = display;
        break;
    case CaptureSource::Kind::area: {
        const auto inside = areaOnDisplay(source.area, display);
        if (!inside) throw RecordingError::noDisplay();
        take.rect = *inside;
        break;
    }
    case CaptureSource::Kind::window: {
        const auto* composite = xcb_get_extension_data(c, &xcb_composite_id);
        const auto rect = x11.windowRect(source.window);
        if (!composite || !composite->present)
            throw RecordingError::failed(QStringLiteral(
                "This display can't record single windows (the X server has no Composite extension)."));
        if (!rect || rect->width() < 1 || rect->height() < 1)
            throw RecordingError::failed(QStringLiteral("The window to record is no longer open."));
        take.rect = *rect;
        take.window = source.window;
        break;
    }
    }
    const auto* shmExtension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shmExtension || !shmExtension->present)
        throw RecordingError::failed(
            QStringLiteral("This display can't be recorded: the X server has no shared-memory extension."));
    take.pixelSize = pixelSizeFor(take.rect.size(), 1.0);
    take_ = take.pixelSize;
    shown_ = QRect(QPoint(int(std::floor(take.rect.x())), int(std::floor(take.rect.y()))), take_);
    // A recorded display follows a change of its resolution; an area stays where it was.
    followDisplay_ = source.kind == CaptureSource::Kind::display;
    other_.emplace(c);
    windowCopy_.emplace(c);
    if (take.window) {
        window_.emplace(x11, *take.window);
        // Ready before the first frame, so that its time stamp is the moment of the copy.
        windowCopy_->reserve(size_t(take.rect.width()) * size_t(take.rect.height()) * 4);
    }
    return take;
}

FrameSource::Grab X11FrameSource::grab(Buffer& into, double now, QString& failure)
{
    X11Connection& x11 = *x11_;
    if (followDisplay_ && tick_ % kDisplayCheckTicks == 0 && tick_ > 0) {
        if (const QRect display = x11.mainDisplay(); display.width() > 1 && display.height() > 1)
            shown_ = display;
    }
    ++tick_;
    auto& scratch = static_cast<ShmImage&>(into);
    bool ok = false;
    if (window_) {
        ok = grabWindow(scratch.data(), failure);
        if (ok && !taking_ && window_->looksUnpainted(windowCopy_->data(), window_->size())) {
            if (staleSince_ < 0) staleSince_ = now;
            ok = now - staleSince_ >= kLongestRedrawWait;
        }
        if (ok && !taking_) {
            // Needed only until the first frame.
            window_->forgetRedirection();
        }
    } else {
        ok = grabDisplay(shown_, scratch);
        if (!ok && !x11.hasError() && followDisplay_) {
            // The display changed since it was last looked at.
            if (const QRect display = x11.mainDisplay();
                display.width() > 1 && display.height() > 1 && display != shown_) {
                shown_ = display;
                ok = grabDisplay(shown_, scratch);
            }
        }
        if (!ok && x11.hasError()) failure = QStringLiteral("The display went away during the recording.");
        if (ok) {
            failingSince_ = -1;
        } else if (failingSince_ < 0) {
            failingSince_ = now;
        } else if (now - failingSince_ >= kLongestGrabFailure && failure.isEmpty()) {
            failure = QStringLiteral("The display stopped giving pictures, so the recording was stopped.");
        }
    }
    if (ok) taking_ = true;
    return ok ? Grab::picture : Grab::none;
}

bool X11FrameSource::grabWindow(std::uint8_t* out, QString& failure)
{
    X11Connection& x11 = *x11_;
    WindowPixmap& window = *window_;
    const WindowPixmap::Status status = window.update();
    if (status == WindowPixmap::Status::windowGone) {
        failure = x11.hasError() ? QStringLiteral("The display went away during the recording.")
                                 : QStringLiteral("The recorded window was closed.");
        return false;
    }
    if (status != WindowPixmap::Status::ready) return false;
    const QSize pixmapSize = window.size();
    if (!windowCopy_->grab(window.pixmap(), 0, 0, pixmapSize.width(), pixmapSize.height())) {
        if (x11.hasError()) failure = QStringLiteral("The display went away during the recording.");
        return false;
    }
    // The movie's size is fixed at start: a resized window is fitted into it on black (the
    // pointer track goes through the same fit).
    copyFitted(windowCopy_->data(), pixmapSize, pixmapSize.width() * 4, out, take_);
    return true;
}

// Grabs `shown`, the recorded display as it is now, into `scratch`: straight when it has the take's
// size, else through another buffer and fitted into the take's size as a resized window is.
bool X11FrameSource::grabDisplay(const QRect& shown, ShmImage& scratch)
{
    X11Connection& x11 = *x11_;
    const QRect placed = fittedPictureRect(shown.size(), take_);
    if (placed.topLeft() == QPoint(0, 0) && placed.size() == shown.size())
        return scratch.grab(x11.root(), shown.x(), shown.y(), take_.width(), take_.height());
    if (!other_->grab(x11.root(), shown.x(), shown.y(), shown.width(), shown.height())) return false;
    copyFitted(other_->data(), shown.size(), shown.width() * 4, scratch.data(), take_);
    return true;
}

} // namespace

struct ScreenRecorder::State {
    // Given at start.
    std::unique_ptr<FrameSource> frames;
    QString path;
    CaptureSource source;
    std::optional<QString> microphone;
    bool systemAudio = false;
    FreeSpaceProbe freeSpace;

    std::atomic<bool> stopRequested { false };

    mutable std::mutex lock;
    bool started = false;
    bool finished = false;
    double hostStart = 0;
    float level = 0;
    std::optional<RecordingError> startError;
    QString failure;
    bool sourceEnded = false;
    std::vector<QString> warnings;
    QRectF captureFrame;
    std::optional<std::uint32_t> windowId;
    QSize pixelSize;
    Statistics statistics;

    // Owned by the capture thread (and the encoder and sound threads it starts).
    MovieWriter writer;
    int computerTrack = -1;
    int microphoneTrack = -1;
    // Counted by the capture thread, published in `statistics`.
    Statistics counts;

    // Guarded by `queueLock`. The converters hold on to a claimed frame of the queue while they
    // convert it unlocked: a deque keeps its elements in place as its ends change, and only the
    // encoder takes a frame off, once it is converted.
    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<Frame> queue;
    std::vector<Pixels> pool; // spare frame buffers
    int buffers = 0; // made so far, at most kQueueDepth + 2
    bool encoderDone = false;
    std::shared_ptr<PicturePool> pictures; // set before the encoder starts

    void fail(const QString& message)
    {
        std::lock_guard guard(lock);
        if (failure.isEmpty()) failure = message;
        stopRequested = true;
    }
    void refuseStart(const RecordingError& error)
    {
        std::lock_guard guard(lock);
        startError = error;
    }
    bool hasStarted() const
    {
        std::lock_guard guard(lock);
        return started;
    }

    // The capture thread: each step below runs on it, in this order.
    void run();
    void record();
    bool openWriter(QSize size);
    bool startSound(PulseCapture& computer, PulseCapture& voice);
    void captureFrames();
    void stopEncoder(std::thread& encoder, std::vector<std::thread>& converters);
    void finishMovie();

    bool diskAlmostFull(double recordedSeconds) const;
    void noteLostSound(const QString& sentence);
    void placeAudio(int track, int channels, const std::int16_t* samples, int frames, double endTime);
    // The encoder thread, and the converter threads beside it.
    void encode();
    void convertFrames();
    Frame* firstUnclaimed();
    void convert(Frame& frame, std::unique_lock<std::mutex>& guard);
};

QString ScreenRecorder::takeClock(double seconds)
{
    const auto whole = std::int64_t(std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : 0.0);
    const QString secondsOfMinute = QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
    if (whole < 3600) return QStringLiteral("%1:%2").arg(whole / 60).arg(secondsOfMinute);
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secondsOfMinute);
}

std::optional<std::uint64_t> ScreenRecorder::systemFreeSpace(const QString& path)
{
    struct statvfs info { };
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
}

std::uint64_t ScreenRecorder::diskReserve(double recordedSeconds)
{
    const double seconds = std::isfinite(recordedSeconds) ? std::clamp(recordedSeconds, 0.0, 1e7) : 0.0;
    return (std::uint64_t(32) << 20) + std::uint64_t(seconds * 16384);
}

QString ScreenRecorder::diskFullMessage()
{
    return QStringLiteral("The disk is almost full, so the recording was stopped.");
}

QString ScreenRecorder::diskFullAtStartMessage()
{
    return QStringLiteral("The disk is almost full, so the recording could not start.");
}

bool ScreenRecorder::State::diskAlmostFull(double recordedSeconds) const
{
    const auto free = freeSpace(path);
    return free && *free < diskReserve(recordedSeconds);
}

float ScreenRecorder::levelOf(const std::int16_t* samples, std::size_t count)
{
    if (count == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double value = samples[i] / 32768.0;
        sum += value * value;
    }
    return float(std::min(1.0, std::sqrt(sum / double(count)) * 7));
}

void ScreenRecorder::State::placeAudio(
    int track, int channels, const std::int16_t* samples, int frames, double endTime)
{
    double start = 0;
    {
        std::lock_guard guard(lock);
        if (!started || finished || !failure.isEmpty()) return;
        start = hostStart;
    }
    std::int64_t at = std::llround((endTime - start) * kSampleRate) - frames;
    int skip = 0;
    if (at < 0) {
        skip = int(std::min<std::int64_t>(frames, -at));
        at = 0;
    }
    const std::int64_t written = writer.audioFramesWritten(track);
    const std::int64_t gap = at + skip - written;
    const auto slack = std::int64_t(kAudioSlack * kSampleRate);
    QString error;
    if (gap > slack) {
        if (!writer.writeSilence(track, gap, &error)) return fail(error);
    } else if (gap < -slack) {
        skip += int(std::min<std::int64_t>(frames - skip, -gap));
    }
    if (skip >= frames) return;
    if (!writer.writeAudio(track, samples + size_t(skip) * size_t(channels), frames - skip, &error))
        fail(error);
}

// Colour conversion happens off this thread when the converters keep up, so that all it does per
// frame is hand the picture to x264, whose own threads do the encoding.
void ScreenRecorder::State::encode()
{
    nameCurrentThread("quillboard.encoder");
    // After a failed write the rest of the queue is only drained: the take is stopping.
    bool writing = true;
    std::unique_lock guard(queueLock);
    while (true) {
        queueChanged.wait(guard,
            [&] { return queue.empty() ? encoderDone : !queue.front().claimed || queue.front().converted; });
        if (queue.empty()) return;
        // The converters are behind (or busy with later frames): the next frame is converted here.
        if (!queue.front().claimed) convert(queue.front(), guard);
        Frame frame = std::move(queue.front());
        queue.pop_front();
        guard.unlock();
        if (writing) {
            QString error;
            if (!frame.picture) {
                error = QStringLiteral("Couldn't set aside memory for the recording.");
            } else {
                VideoFrame picture = frame.picture->frame();
                picture.keepAlive = std::move(frame.picture);
                if (writer.writeVideo(picture, frame.time, &error)) error.clear();
            }
            if (!error.isEmpty()) {
                fail(error);
                writing = false;
            }
        }
        frame = {};
        guard.lock();
    }
}

void ScreenRecorder::State::convertFrames()
{
    nameCurrentThread("quillboard.colour");
    std::unique_lock guard(queueLock);
    while (true) {
        Frame* frame = nullptr;
        queueChanged.wait(guard, [&] { return (frame = firstUnclaimed()) || encoderDone; });
        if (!frame) return;
        convert(*frame, guard);
    }
}

Frame* ScreenRecorder::State::firstUnclaimed()
{
    const auto found = std::find_if(queue.begin(), queue.end(), [](const Frame& f) { return !f.claimed; });
    return found == queue.end() ? nullptr : &*found;
}

// Converts a frame of the queue with `guard` let go of meanwhile, and gives its grab buffer back.
void ScreenRecorder::State::convert(Frame& frame, std::unique_lock<std::mutex>& guard)
{
    frame.claimed = true;
    guard.unlock();
    std::shared_ptr<YuvPicture> picture = pictures->take(pictures);
    if (picture) picture->convert(frame.pixels->data());
    guard.lock();
    frame.picture = std::move(picture);
    frame.converted = true;
    pool.push_back(std::move(frame.pixels));
    queueChanged.notify_all();
}

void ScreenRecorder::State::run()
{
    nameCurrentThread("quillboard.screen");
    try {
        const FrameSource::Take take = frames->open(source);
        {
            std::lock_guard guard(lock);
            captureFrame = take.rect;
            pixelSize = take.pixelSize;
            windowId = take.window;
        }
        record();
    } catch (const RecordingError& error) {
        refuseStart(error);
    }
    // After the buffers it handed out, which record() gave back.
    frames.reset();
    std::lock_guard guard(lock);
    finished = true;
}

void ScreenRecorder::State::record()
{
    if (stopRequested) return;
    if (!openWriter(pixelSize)) return;
    PulseCapture computer;
    PulseCapture voice;
    if (!startSound(computer, voice)) {
        writer.finish();
        return;
    }
    pictures = std::make_shared<PicturePool>(pixelSize);
    std::thread encoder([this] { encode(); });
    std::vector<std::thread> converters;
    for (int i = 0; i < kConverters; ++i)
        converters.emplace_back([this] { convertFrames(); });
    captureFrames();
    // Sound first, so nothing is appended after the padding below.
    computer.stop();
    voice.stop();
    stopEncoder(encoder, converters);
    finishMovie();
}

bool ScreenRecorder::State::openWriter(QSize size)
{
    MovieSettings settings;
    settings.path = path;
    settings.width = size.width();
    settings.height = size.height();
    settings.frameRate = kFrameRate;
    settings.preset = QStringLiteral("ultrafast");
    settings.crf = 23;
    // Ultrafast 1080p runs at over 200 frames/s on two cores: four threads keep up with 60 and
    // hold far fewer frames in memory than x264's default of 1.5 per core.
    settings.threads = 4;
    // A key frame every half second: the editor jumps to a time by decoding from the key frame
    // before it, so this bounds what a seek decodes (at one a second, seeks missed their 60 ms).
    settings.keyInterval = int(kFrameRate / 2);
    settings.container = MovieContainer::fragmentedMov;
    // Voice analysis and captions read the last audio track: the microphone goes last.
    if (systemAudio) {
        computerTrack = int(settings.audioTracks.size());
        settings.audioTracks.push_back({ kSampleRate, 2, MovieSampleFormat::int16 });
    }
    if (microphone) {
        microphoneTrack = int(settings.audioTracks.size());
        settings.audioTracks.push_back({ kSampleRate, 1, MovieSampleFormat::int16 });
    }
    QString error;
    if (writer.open(settings, &error)) return true;
    refuseStart(RecordingError::failed(error));
    return false;
}

bool ScreenRecorder::State::startSound(PulseCapture& computer, PulseCapture& voice)
{
    QString error;
    bool soundOk = true;
    if (systemAudio)
        soundOk = computer.start(
            PulseCapture::computerSound(), PulseCapture::Role::computerSound, 2, kSampleRate,
            [this](const std::int16_t* samples, int frames, double end) {
                placeAudio(computerTrack, 2, samples, frames, end);
            },
            &error,
            [this] {
                noteLostSound(QStringLiteral("The computer's sound stopped at %1; the rest of the recording "
                                             "has no sound from this computer."));
            });
    if (soundOk && microphone)
        soundOk = voice.start(
            *microphone, PulseCapture::Role::microphone, 1, kSampleRate,
            [this](const std::int16_t* samples, int frames, double end) {
                const float measured = levelOf(samples, size_t(frames));
                {
                    std::lock_guard guard(lock);
                    level = measured;
                }
                placeAudio(microphoneTrack, 1, samples, frames, end);
            },
            &error,
            [this, &voice] {
                noteLostSound(PulseCapture::capitalised(voice.spokenName())
                    + QStringLiteral(" stopped at %1; the rest of the recording has no voice."));
            });
    if (soundOk) return true;
    computer.stop();
    refuseStart(RecordingError::failed(error));
    return false;
}

// `sentence` holds %1 for the moment of the take the sound stopped at. The picture goes on, and
// the sound track is padded with silence to its end.
void ScreenRecorder::State::noteLostSound(const QString& sentence)
{
    std::lock_guard guard(lock);
    if (finished) return;
    const double at = started ? std::max(0.0, hostTime() - hostStart) : 0.0;
    qCInfo(lcCapture) << "a sound source stopped" << at << "s into the take; silence from there";
    warnings.push_back(sentence.arg(takeClock(at)));
    level = 0;
}

// Copies a picture every 1/60 s until stop is asked for, and queues it for the encoder.
void ScreenRecorder::State::captureFrames()
{
    const QSize size = pixelSize;
    const size_t frameBytes = size_t(size.width()) * size_t(size.height()) * 4;
    using Steady = std::chrono::steady_clock;
    const auto interval
        = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1 / kFrameRate));
    auto next = Steady::now();
    auto newBuffer = [&] { return frames->newBuffer(frameBytes + kPadding); };
    Pixels scratch = newBuffer();
    if (!scratch) fail(QStringLiteral("Couldn't set aside memory for the recording."));
    const double lateness = frames->lateness();
    long tick = 0;
    while (!stopRequested) {
        if (tick % kDiskCheckTicks == 0 && diskAlmostFull(counts.seconds)) {
            fail(hasStarted() ? diskFullMessage() : diskFullAtStartMessage());
            break;
        }
        ++tick;
        const double grabbedAt = hostTime() - lateness;
        QString problem;
        const FrameSource::Grab grabbed = frames->grab(*scratch, grabbedAt, problem);
        if (!problem.isEmpty()) fail(problem);
        if (grabbed == FrameSource::Grab::ended) {
            qCInfo(lcCapture) << "the desktop stopped sharing; the take ends";
            std::lock_guard guard(lock);
            sourceEnded = true;
            break;
        }
        if (stopRequested) break;
        if (grabbed == FrameSource::Grab::picture) {
            double start = 0;
            {
                std::lock_guard guard(lock);
                if (!started) {
                    started = true;
                    hostStart = grabbedAt;
                }
                start = hostStart;
            }
            counts.seconds = grabbedAt - start;
            Pixels spare;
            bool grow = false;
            {
                std::lock_guard guard(queueLock);
                if (queue.size() < size_t(kQueueDepth)) {
                    if (!pool.empty()) {
                        spare = std::move(pool.back());
                        pool.pop_back();
                    } else if (buffers < kQueueDepth + 2) {
                        ++buffers;
                        grow = true;
                    }
                }
            }
            if (grow) spare = newBuffer();
            {
                std::lock_guard guard(queueLock);
                if (spare) {
                    queue.emplace_back();
                    queue.back().pixels = std::move(scratch);
                    queue.back().time = counts.seconds;
                    scratch = std::move(spare);
                    ++counts.framesCaptured;
                } else {
                    ++counts.framesDropped; // the encoder is behind
                    ++counts.encoderDrops;
                }
            }
            queueChanged.notify_all();
        }
        next += interval;
        const auto now = Steady::now();
        if (now > next + interval) {
            // Fell behind: skip the ticks that are already past rather than bunching frames.
            const auto missed = (now - next) / interval;
            counts.framesDropped += int(missed);
            next += missed * interval;
        }
        std::this_thread::sleep_until(next);
        std::lock_guard guard(lock);
        statistics = counts;
        statistics.seconds = started ? hostTime() - lateness - hostStart : 0;
    }
}

void ScreenRecorder::State::stopEncoder(std::thread& encoder, std::vector<std::thread>& converters)
{
    {
        std::lock_guard guard(queueLock);
        encoderDone = true;
    }
    queueChanged.notify_all();
    encoder.join();
    for (std::thread& converter : converters)
        converter.join();
    // The buffers are shared with the X server through its connection: released while it lasts.
    std::lock_guard guard(queueLock);
    queue.clear();
    pool.clear();
}

// Pads the sound tracks to the end of the last frame and finalises the movie.
void ScreenRecorder::State::finishMovie()
{
    QString error;
    if (hasStarted()) {
        const std::int64_t end = std::llround((writer.lastVideoTime() + 1 / kFrameRate) * kSampleRate);
        for (int track : { computerTrack, microphoneTrack }) {
            if (track < 0) continue;
            const std::int64_t missing = end - writer.audioFramesWritten(track);
            if (missing > 0 && !writer.writeSilence(track, missing, &error)) fail(error);
        }
    }
    if (!writer.finish(&error) && hasStarted()) fail(error);
    std::lock_guard guard(lock);
    statistics = counts;
    statistics.seconds = started ? counts.seconds + 1 / kFrameRate : 0;
}

ScreenRecorder::ScreenRecorder(QString displayName, FreeSpaceProbe freeSpace)
    : ScreenRecorder(std::make_unique<X11FrameSource>(std::move(displayName)), std::move(freeSpace))
{
}

ScreenRecorder::ScreenRecorder(std::unique_ptr<FrameSource> frames, FreeSpaceProbe freeSpace)
    : state_(std::make_shared<State>())
{
    state_->frames = std::move(frames);
    state_->freeSpace = freeSpace ? std::move(freeSpace) : FreeSpaceProbe(&ScreenRecorder::systemFreeSpace);
}

ScreenRecorder::~ScreenRecorder()
{
    state_->stopRequested = true;
    if (!thread_.joinable()) return;
    // A capture stuck on a server that does not answer must not hang its owner: it finishes on
    // its own, holding its own state.
    if (isFinished())
        thread_.join();
    else
        thread_.detach();
}

QCoro::Task<void> ScreenRecorder::start(
    QString path, CaptureSource source, std::optional<QString> microphone, bool systemAudio)
{
    if (thread_.joinable())
        throw RecordingError::failed(QStringLiteral("This recorder has already been used."));
    state_->path = path;
    state_->source = source;
    state_->microphone = microphone;
    state_->systemAudio = systemAudio;
    // Asked before the capture thread owns the source.
    const QString noPicture = state_->frames->noFirstPicture(source);
    thread_ = std::thread([state = state_] { state->run(); });
    for (int i = 0; i < kStartPolls; ++i) {
        {
            std::lock_guard guard(state_->lock);
            if (state_->startError) throw *state_->startError;
            if (!state_->failure.isEmpty()) throw RecordingError::failed(state_->failure);
            if (state_->started) co_return;
        }
        co_await Clock::shared().sleep(0.02);
    }
    state_->stopRequested = true;
    throw RecordingError::failed(noPicture);
}

QCoro::Task<void> ScreenRecorder::stop()
{
    if (!thread_.joinable()) co_return;
    state_->stopRequested = true;
    // A recorder that never got a frame has nothing to finish; it may be stuck on a server that
    // does not answer, so it is not waited for long.
    const int polls = hostStart() > 0 ? kFinishPolls : kAbandonPolls;
    for (int i = 0; i < polls && !isFinished(); ++i)
        co_await Clock::shared().sleep(0.02);
    if (isFinished()) thread_.join();
}

QRectF ScreenRecorder::captureFrame() const
{
    std::lock_guard guard(state_->lock);
    return state_->captureFrame;
}

std::optional<std::uint32_t> ScreenRecorder::windowId() const
{
    std::lock_guard guard(state_->lock);
    return state_->windowId;
}

int ScreenRecorder::pixelWidth() const
{
    std::lock_guard guard(state_->lock);
    return state_->pixelSize.width();
}

int ScreenRecorder::pixelHeight() const
{
    std::lock_guard guard(state_->lock);
    return state_->pixelSize.height();
}

double ScreenRecorder::hostStart() const
{
    std::lock_guard guard(state_->lock);
    return state_->hostStart;
}

float ScreenRecorder::level() const
{
    std::lock_guard guard(state_->lock);
    return state_->level;
}

std::vector<QString> ScreenRecorder::warnings() const
{
    std::lock_guard guard(state_->lock);
    return state_->warnings;
}

QString ScreenRecorder::failure() const
{
    std::lock_guard guard(state_->lock);
    return state_->failure;
}

bool ScreenRecorder::sourceEnded() const
{
    std::lock_guard guard(state_->lock);
    return state_->sourceEnded;
}

bool ScreenRecorder::isFinished() const
{
    std::lock_guard guard(state_->lock);
    return state_->finished;
}

ScreenRecorder::Statistics ScreenRecorder::statistics() const
{
    std::lock_guard guard(state_->lock);
    return state_->statistics;
}

} // namespace tavelo
