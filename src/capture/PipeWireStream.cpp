/*
 * Receives a desktop's video stream on a PipeWire loop thread and hands its pictures and pointer
 * positions to other threads. start() connects and offers pixel formats; formatChanged() notes
 * what was agreed and asks for buffers and metadata; process() then passes the newest buffer to
 * take(), which copies the wanted part into a short queue. Readers reach that queue under `lock`,
 * and `changed` wakes waitForPicture() for a picture or an end. The core and the stream are made
 * and torn down under the loop's own lock, which is separate from `lock`.
 */
#include "capture/PipeWireStream.h"

#include "capture/CaptureGeometry.h"
#include "capture/CaptureLogging.h"
#include "capture/HostTime.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace tavelo {

namespace {

// Cursor data holds the pointer's picture too; the desktop sends none when the largest size
// asked for is under what it draws (256 × 256 was too small for GNOME).
constexpr int kLargestCursor = 1024;
constexpr std::uint32_t cursorMetaSize(int side)
{
    // The pointer's picture takes 4 bytes a pixel behind the two headers: 16384 bytes for a side
    // of 64.
    return std::uint32_t(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + std::size_t(side) * side * 4);
}
// A buffer's time stamp further than this from the host clock is from another clock: the
// picture is timed by its arrival instead.
constexpr double kLargestClockGap = 1.0;
// Pictures kept for the recorder, which reads them a little behind their arrival: a few 60ths of
// a second's worth, with room for a desktop that sends faster.
constexpr std::size_t kKeptPictures = 8;
// The most buffers the desktop may share with the stream.
constexpr int kStreamBuffers = 8;

// Keep this in step with the formats offered in start(): one offered there but absent here would
// be agreed on and then give no pictures.
std::optional<PortalPixelFormat> formatOf(std::uint32_t format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
        return PortalPixelFormat::bgrx;
    case SPA_VIDEO_FORMAT_BGRA:
        return PortalPixelFormat::bgra;
    case SPA_VIDEO_FORMAT_RGBx:
        return PortalPixelFormat::rgbx;
    case SPA_VIDEO_FORMAT_RGBA:
        return PortalPixelFormat::rgba;
    case SPA_VIDEO_FORMAT_xRGB:
        return PortalPixelFormat::xrgb;
    case SPA_VIDEO_FORMAT_xBGR:
        return PortalPixelFormat::xbgr;
    default:
        return std::nullopt;
    }
}

void initialisePipeWire()
{
    static std::once_flag once;
    // Streams may be started from several threads; call_once lets one of them initialise the
    // library while the others wait for it.
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

} // namespace

// The callbacks get a raw pointer to this, so it must stay at one address while the loop runs.
// `options` is written before the loop's thread exists and needs no lock; the fields from
// `pictures` down are guarded by `lock`.
struct PipeWireStream::State {
    Options options;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    // PipeWire links these hooks into its own lists, so each must stay in place until
    // spa_hook_remove().
    spa_hook coreListener {};
    spa_hook streamListener {};
    // Read and written on the loop's thread only.
    std::optional<PortalPixelFormat> format;
    QSize bufferSize;
    // Set once, by the first valid pointer or the first stored picture. It fixes the take size
    // that later pointer positions are fitted to, even after the picture's size changes.
    std::optional<QSize> firstPicture;

    struct Picture {
        std::vector<std::uint8_t> bytes; // BGRx
        QSize size;
        double time = 0;
    };

    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<Picture> pictures; // in the order they came, the newest last
    std::vector<std::vector<std::uint8_t>> spare; // memory of pictures let go, for the next ones
    std::uint64_t count = 0;
    std::vector<CursorSample> pointerSamples;
    bool pointerData = false;
    bool streaming = false;
    bool ended = false;
    QString endReason;

    void end(const QString& reason)
    {
        {
            std::lock_guard guard(lock);
            // The first reason wins, so a disconnect that follows an error doesn't replace the
            // error's message.
            if (ended) return;
            ended = true;
            endReason = reason;
        }
        qCInfo(lcCapture) << "the PipeWire stream ended:" << reason;
        changed.notify_all();
    }

    void formatChanged(const spa_pod* param);
    void process();
    void take(spa_buffer* buffer, double now);
};

namespace {

void onCoreError(void* data, std::uint32_t id, int, int res, const char* message)
{
    auto* state = static_cast<PipeWireStream::State*>(data);
    // Only errors of the core itself mean that the connection is lost; the stream reports its own
    // through onStateChanged(). `res` is a negative errno, hence the sign change for strerror().
    if (id != PW_ID_CORE) return;
    state->end(QStringLiteral("the connection to PipeWire failed (%1: %2)")
                   .arg(QString::fromUtf8(message), QString::fromUtf8(std::strerror(-res))));
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state now, const char* error)
{
    auto* state = static_cast<PipeWireStream::State*>(data);
    switch (now) {
    case PW_STREAM_STATE_ERROR:
        state->end(QString::fromUtf8(error ? error : "stream error"));
        break;
    // stop() removes the listener before it disconnects, so its own disconnect isn't taken for the
    // desktop's.
    case PW_STREAM_STATE_UNCONNECTED:
        state->end(QStringLiteral("the desktop stopped the stream"));
        break;
    case PW_STREAM_STATE_STREAMING: {
        std::lock_guard guard(state->lock);
        state->streaming = true;
        break;
    }
    default:
        break;
    }
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param)
{
    // Other parameters arrive here as well, and a cleared format arrives as null; neither is a
    // format to parse.
    if (param && id == SPA_PARAM_Format) static_cast<PipeWireStream::State*>(data)->formatChanged(param);
}

void onProcess(void* data)
{
    static_cast<PipeWireStream::State*>(data)->process();
}

const pw_core_events kCoreEvents = [] {
    pw_core_events events {};
    // The version tells PipeWire which callbacks the struct has room for; those left null are not
    // called.
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    return events;
}();

} // namespace

void PipeWireStream::State::formatChanged(const spa_pod* param)
{
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    spa_video_info_raw raw {};
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &raw) < 0) {
        // Without a format, take() copies no pictures until a readable one is agreed on.
        format.reset();
        return;
    }
    format = formatOf(raw.format);
    bufferSize = QSize(int(raw.size.width), int(raw.size.height));
    qCInfo(lcCapture) << "PipeWire stream format" << raw.format << bufferSize;

    // The entries of `params` point into this storage, so it must live until
    // pw_stream_update_params() has returned and has to hold all five.
    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_pod* params[5];
    // Each picture is copied out as it comes and its buffer given back, so a few buffers are
    // enough; GNOME would otherwise share 16 (128 MB at 1080p) with us.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers,
        SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(kStreamBuffers, 2, kStreamBuffers), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_DmaBuf))));
    // The header carries the time stamp that take() prefers to the time of arrival.
    params[1] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    // The three sizes are the default, the smallest and the largest accepted, so the desktop may
    // settle on any cursor up to kLargestCursor.
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta,
        SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64), cursorMetaSize(1), cursorMetaSize(kLargestCursor))));
    params[4] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta,
        SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(
            sizeof(spa_meta_region) * 16, sizeof(spa_meta_region), sizeof(spa_meta_region) * 16)));
    pw_stream_update_params(stream, params, 5);
}

void PipeWireStream::State::process()
{
    // Only the newest picture matters: older ones still queued go back unread.
    pw_buffer* newest = nullptr;
    // Each buffer taken off the queue has to go back, or the desktop runs out of buffers to fill.
    // With three waiting, the first two are returned at once and the third is read.
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
        if (newest) pw_stream_queue_buffer(stream, newest);
        newest = next;
    }
    if (!newest) return;
    take(newest->buffer, hostTime());
    // The buffer goes back only after take() has copied from it, because the desktop may then draw
    // into it again.
    pw_stream_queue_buffer(stream, newest);
}

// Turns one buffer into at most one pointer sample and one queued picture. The two don't depend on
// each other, so a buffer without pixels can still move the pointer.
void PipeWireStream::State::take(spa_buffer* buffer, double now)
{
    double time = now;
    if (const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        header && header->pts > 0) {
        // The stamp is in nanoseconds: 5000000000 is 5.0 s, which is used when the host clock
        // reads 5.02 but not when it reads 7.0.
        const double pts = double(header->pts) / 1e9;
        if (std::abs(pts - now) < kLargestClockGap) time = pts;
    }
    std::optional<QRect> crop = options.area;
    if (crop && options.areaSpace && !options.areaSpace->isEmpty() && *options.areaSpace != bufferSize) {
        // An area at 100,50 of 400 × 300 in a space of 1280 × 720 over a 1920 × 1080 buffer is
        // scaled by 1.5 to 150,75 and 600 × 450. toAlignedRect() rounds outwards, so pixels partly
        // covered are kept.
        const double sx = double(bufferSize.width()) / options.areaSpace->width();
        const double sy = double(bufferSize.height()) / options.areaSpace->height();
        crop
            = QRectF(crop->x() * sx, crop->y() * sy, crop->width() * sx, crop->height() * sy).toAlignedRect();
    }
    // An area asked for wins; the stream's own crop is read only without one.
    if (!crop) {
        if (const auto* region = static_cast<const spa_meta_region*>(
                spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            region && spa_meta_region_is_valid(region))
            crop = QRect(region->region.position.x, region->region.position.y, int(region->region.size.width),
                int(region->region.size.height));
    }
    // When this gives no rectangle, the buffer yields neither a pointer sample nor a picture.
    const std::optional<QRect> rect = pictureRect(bufferSize, crop);

    std::optional<QPointF> pointer;
    const auto* cursor = static_cast<const spa_meta_cursor*>(
        spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (cursor && spa_meta_cursor_is_valid(cursor) && rect) {
        const QPointF inPicture = pointerInPicture(
            QPointF(cursor->position.x, cursor->position.y), *rect, options.windowRelative && !options.area);
        if (!firstPicture) firstPicture = rect->size();
        // The take size comes from the first size seen, not the current one, so that samples from
        // before and after a resize share one scale.
        const QSize take = pixelSizeFor(*firstPicture, 1.0);
        pointer = pointInFittedTake(inPicture, QRectF(QPointF(0, 0), rect->size()), take);
    }

    const spa_data& data = buffer->datas[0];
    // The count is tested before anything is read through `data`. An empty or corrupted chunk has
    // no usable pixels.
    const bool hasPicture = buffer->n_datas > 0 && data.data && data.chunk && data.chunk->size > 0
        && !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) && format && rect;
    {
        std::lock_guard guard(lock);
        // The cursor block being there is enough, even when it holds no valid position.
        if (cursor) pointerData = true;
        if (pointer) pointerSamples.push_back({ time, pointer->x(), pointer->y() });
        if (hasPicture) {
            const int stride = data.chunk->stride > 0 ? data.chunk->stride : bufferSize.width() * 4;
            const auto* pixels = static_cast<const std::uint8_t*>(data.data) + data.chunk->offset;
            const std::size_t bytes = std::size_t(rect->width()) * std::size_t(rect->height()) * 4;
            // bottom() and right() are the last row and column inside the rectangle. For 100 × 50
            // at 0,0 with a stride of 400 this is 49 × 400 + 100 × 4 = 20000 bytes.
            const std::size_t needed
                = std::size_t(rect->bottom()) * std::size_t(stride) + std::size_t(rect->right() + 1) * 4;
            if (needed <= data.maxsize - data.chunk->offset) {
                Picture picture;
                // A full queue gives up its oldest picture and reuses that memory; otherwise a
                // spare block is taken. New memory is needed only with fewer than kKeptPictures
                // queued and none spare, so queue and spares together never exceed that many
                // blocks.
                if (pictures.size() >= kKeptPictures) {
                    picture.bytes = std::move(pictures.front().bytes);
                    pictures.pop_front();
                } else if (!spare.empty()) {
                    picture.bytes = std::move(spare.back());
                    spare.pop_back();
                }
                picture.bytes.resize(bytes);
                copyAsBgrx(pixels, stride, *format, *rect, picture.bytes.data());
                picture.size = rect->size();
                picture.time = time;
                pictures.push_back(std::move(picture));
                ++count;
                if (!firstPicture) firstPicture = rect->size();
            }
        }
    }
    // A buffer with only a pointer wakes nobody, since the waiters look for a picture or an end.
    if (hasPicture) changed.notify_all();
}

PipeWireStream::PipeWireStream()
    : state_(std::make_unique<State>())
{
}

PipeWireStream::~PipeWireStream()
{
    // The loop's thread must be gone before State is freed, as its callbacks use it.
    stop();
}

bool PipeWireStream::start(int fd, Options options, QString* error)
{
    initialisePipeWire();
    State& s = *state_;
    s.options = options;
    // stop() tests each object for null, so this serves a half-finished start too. It waits for
    // the loop's thread to finish, so release the loop's lock before calling this.
    auto fail = [&](const QString& message) {
        if (error) *error = message;
        stop();
        return false;
    };
    s.loop = pw_thread_loop_new("tavelo.pipewire", nullptr);
    if (!s.loop) {
        ::close(fd);
        return fail(QStringLiteral("Couldn't start reading the screen from PipeWire."));
    }
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (!s.context || pw_thread_loop_start(s.loop) < 0) {
        ::close(fd);
        return fail(QStringLiteral("Couldn't start reading the screen from PipeWire."));
    }
    // The loop's thread is running by now; holding its lock keeps callbacks out until the stream
    // is fully set up.
    pw_thread_loop_lock(s.loop);
    // From this call on PipeWire owns `fd` and closes it even when connecting fails, so only the
    // failures above close it here.
    s.core = pw_context_connect_fd(s.context, fd, nullptr, 0);
    if (!s.core) {
        pw_thread_loop_unlock(s.loop);
        return fail(QStringLiteral("Couldn't connect to PipeWire for the screen's pictures."));
    }
    pw_core_add_listener(s.core, &s.coreListener, &kCoreEvents, &s);
    s.stream = pw_stream_new(s.core, "Tavelo screen recording",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
            "Screen", nullptr));
    if (!s.stream) {
        pw_thread_loop_unlock(s.loop);
        return fail(QStringLiteral("Couldn't connect to PipeWire for the screen's pictures."));
    }
    pw_stream_add_listener(s.stream, &s.streamListener, &kStreamEvents, &s);

    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    const spa_rectangle smallest = SPA_RECTANGLE(1, 1);
    const spa_rectangle largest = SPA_RECTANGLE(16384, 16384);
    const spa_fraction defaultRate = SPA_FRACTION(60, 1);
    // A rate of 0/1 stands for a variable one, which lets the desktop send pictures only when
    // something changes.
    const spa_fraction slowest = SPA_FRACTION(0, 1);
    const spa_fraction fastest = SPA_FRACTION(1000, 1);
    const spa_pod* params[1];
    // The 7 counts BGRx first as the default and then the six formats to choose from, BGRx among
    // them again.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format,
        SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(7, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
            SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_xBGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &slowest, &fastest)));
    // The flags ask PipeWire to map the buffers, so take() finds the pixels at `data.data`, and
    // not to link the stream to another node when this one goes away.
    const int connected = pw_stream_connect(s.stream, PW_DIRECTION_INPUT, options.node,
        pw_stream_flags(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_DONT_RECONNECT),
        params, 1);
    pw_thread_loop_unlock(s.loop);
    if (connected < 0) return fail(QStringLiteral("Couldn't open the desktop's screen stream in PipeWire."));
    return true;
}

bool PipeWireStream::waitForPicture(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(state_->lock);
    // The condition is tested before waiting, so an earlier picture isn't missed. An end also
    // finishes the wait, hence the second look at `count`; a picture followed by an end still
    // gives true.
    return state_->changed.wait_for(guard, timeout, [this] { return state_->count > 0 || state_->ended; })
        && state_->count > 0;
}

bool PipeWireStream::withPicture(const std::function<void(const std::uint8_t*, QSize, double)>& use)
{
    // `use` runs with the lock held: it must not call a method that takes `lock`, which would
    // deadlock, nor keep the pointer after it returns.
    std::lock_guard guard(state_->lock);
    if (state_->pictures.empty()) return false;
    const State::Picture& newest = state_->pictures.back();
    use(newest.bytes.data(), newest.size, newest.time);
    return true;
}

bool PipeWireStream::withPictureAt(
    double time, const std::function<void(const std::uint8_t*, QSize, double)>& use)
{
    std::lock_guard guard(state_->lock);
    auto& pictures = state_->pictures;
    if (pictures.empty()) return false;
    // Searching from the newest end finds the latest picture that is due. With times 1.00, 1.02
    // and 1.04 and a request for 1.03 it stops at 1.02, and `older` is 1.
    const auto due = std::find_if(
        pictures.rbegin(), pictures.rend(), [time](const State::Picture& p) { return p.time <= time; });
    // The ones before it will not be asked for again. When none is due yet (the first picture, or
    // a desktop sending faster than the pictures kept), the oldest is nearest its time.
    const auto older = due == pictures.rend() ? 0 : std::distance(due, pictures.rend()) - 1;
    for (auto i = 0; i < older; ++i) {
        state_->spare.push_back(std::move(pictures.front().bytes));
        pictures.pop_front();
    }
    // The picture used stays at the front, so a later request can repeat it when nothing newer is
    // due.
    const State::Picture& picture = pictures.front();
    use(picture.bytes.data(), picture.size, picture.time);
    return true;
}

std::uint64_t PipeWireStream::pictures() const
{
    std::lock_guard guard(state_->lock);
    // Pictures already dropped from the queue still count; buffers that gave none don't.
    return state_->count;
}

std::vector<CursorSample> PipeWireStream::takePointer()
{
    std::lock_guard guard(state_->lock);
    // Taking and emptying the list under one lock means that no sample is lost or handed out
    // twice.
    return std::exchange(state_->pointerSamples, {});
}

bool PipeWireStream::hasPointerData() const
{
    std::lock_guard guard(state_->lock);
    return state_->pointerData;
}

bool PipeWireStream::hasEnded() const
{
    std::lock_guard guard(state_->lock);
    return state_->ended;
}

QString PipeWireStream::endReason() const
{
    std::lock_guard guard(state_->lock);
    return state_->endReason;
}

// The order matters: the stream goes before the core it belongs to, then the thread, and the
// context and the loop only once nothing runs on them. The queue and the end reason are left alone
// and can still be read afterwards. Don't call this on the loop's own thread, which would wait for
// itself.
void PipeWireStream::stop()
{
    State& s = *state_;
    if (!s.loop) return;
    pw_thread_loop_lock(s.loop);
    if (s.stream) {
        spa_hook_remove(&s.streamListener);
        pw_stream_disconnect(s.stream);
        pw_stream_destroy(s.stream);
        s.stream = nullptr;
    }
    if (s.core) {
        spa_hook_remove(&s.coreListener);
        pw_core_disconnect(s.core);
        s.core = nullptr;
    }
    // The thread needs this lock to finish, so holding it while waiting in pw_thread_loop_stop()
    // would hang.
    pw_thread_loop_unlock(s.loop);
    pw_thread_loop_stop(s.loop);
    if (s.context) {
        pw_context_destroy(s.context);
        s.context = nullptr;
    }
    pw_thread_loop_destroy(s.loop);
    // A null loop makes a second call, such as the destructor's, return at once.
    s.loop = nullptr;
}

} // namespace tavelo
