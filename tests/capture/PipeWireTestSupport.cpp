#include "PipeWireTestSupport.h"

#include "support/UnixSocket.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace tavelo::test {

namespace {

constexpr auto kBringUp = std::chrono::seconds(10);
constexpr int kCursorSide = 16;
constexpr std::uint32_t kCursorMetaSize
    = sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + kCursorSide * kCursorSide * 4;

spa_video_format spaFormat(PortalPixelFormat format)
{
    switch (format) {
    case PortalPixelFormat::bgrx:
        return SPA_VIDEO_FORMAT_BGRx;
    case PortalPixelFormat::bgra:
        return SPA_VIDEO_FORMAT_BGRA;
    case PortalPixelFormat::rgbx:
        return SPA_VIDEO_FORMAT_RGBx;
    case PortalPixelFormat::rgba:
        return SPA_VIDEO_FORMAT_RGBA;
    case PortalPixelFormat::xrgb:
        return SPA_VIDEO_FORMAT_xRGB;
    case PortalPixelFormat::xbgr:
        return SPA_VIDEO_FORMAT_xBGR;
    }
    return SPA_VIDEO_FORMAT_BGRx;
}

} // namespace

std::vector<std::uint8_t> bytesOf(const QImage& image, PortalPixelFormat format, int stride)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::vector<std::uint8_t> bytes(std::size_t(stride) * std::size_t(rgb.height()), 0);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            const std::uint8_t r = std::uint8_t(qRed(p)), g = std::uint8_t(qGreen(p)),
                               b = std::uint8_t(qBlue(p));
            std::uint8_t* out = bytes.data() + std::size_t(y) * stride + std::size_t(x) * 4;
            switch (format) {
            case PortalPixelFormat::bgrx:
            case PortalPixelFormat::bgra:
                out[0] = b, out[1] = g, out[2] = r, out[3] = 0x55;
                break;
            case PortalPixelFormat::rgbx:
            case PortalPixelFormat::rgba:
                out[0] = r, out[1] = g, out[2] = b, out[3] = 0x55;
                break;
            case PortalPixelFormat::xrgb:
                out[0] = 0x55, out[1] = r, out[2] = g, out[3] = b;
                break;
            case PortalPixelFormat::xbgr:
                out[0] = 0x55, out[1] = b, out[2] = g, out[3] = r;
                break;
            }
        }
    }
    return bytes;
}

PipeWireServer::PipeWireServer()
{
    const QString pipewire = QStandardPaths::findExecutable(QStringLiteral("pipewire"));
    const QString wireplumber = QStandardPaths::findExecutable(QStringLiteral("wireplumber"));
    if (pipewire.isEmpty() || wireplumber.isEmpty()) {
        problem_ = QStringLiteral("PipeWire or WirePlumber is not installed");
        return;
    }
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    for (QProcess* process : { &pipewire_, &sessionManager_ }) {
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
    }
    pipewire_.start(pipewire, {});
    const QString socket = runtime_.filePath(QStringLiteral("pipewire-0"));
    QDeadlineTimer deadline(kBringUp);
    int probe = -1;
    while (!deadline.hasExpired() && (probe = connectUnixSocket(socket)) < 0)
        QThread::msleep(20);
    if (probe < 0) {
        problem_ = QStringLiteral("the PipeWire server did not come up");
        return;
    }
    ::close(probe);
    sessionManager_.start(wireplumber, {});
    if (!sessionManager_.waitForStarted()) problem_ = QStringLiteral("WirePlumber did not start");
}

PipeWireServer::~PipeWireServer()
{
    for (QProcess* process : { &sessionManager_, &pipewire_ }) {
        if (process->state() == QProcess::NotRunning) continue;
        process->terminate();
        if (!process->waitForFinished(5000)) process->kill();
        process->waitForFinished(2000);
    }
}

int PipeWireServer::connect() const
{
    return connectUnixSocket(runtime_.filePath(QStringLiteral("pipewire-0")));
}

struct PipeWireProducer::State {
    PortalPixelFormat format;
    QSize size;
    int stride = 0;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener {};

    std::mutex lock;
    std::condition_variable changed;
    pw_stream_state streamState = PW_STREAM_STATE_UNCONNECTED;
    std::optional<Picture> pending;

    void process();
};

namespace {

void producerStateChanged(void* data, pw_stream_state, pw_stream_state now, const char*)
{
    auto* state = static_cast<PipeWireProducer::State*>(data);
    {
        std::lock_guard guard(state->lock);
        state->streamState = now;
    }
    state->changed.notify_all();
}

void producerParamChanged(void* data, std::uint32_t id, const spa_pod* param)
{
    auto* state = static_cast<PipeWireProducer::State*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_pod* params[4];
    params[0] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
            SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks,
            SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(state->stride * state->size.height()),
            SPA_PARAM_BUFFERS_stride, SPA_POD_Int(state->stride)));
    params[1] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    params[3] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size, SPA_POD_Int(kCursorMetaSize)));
    pw_stream_update_params(state->stream, params, 4);
}

void producerProcess(void* data)
{
    static_cast<PipeWireProducer::State*>(data)->process();
}

const pw_stream_events kProducerEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = producerStateChanged;
    events.param_changed = producerParamChanged;
    events.process = producerProcess;
    return events;
}();

} // namespace

void PipeWireProducer::State::process()
{
    std::optional<Picture> picture;
    {
        std::lock_guard guard(lock);
        picture = std::move(pending);
        pending.reset();
    }
    if (!picture) return;
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (!buffer) {
        std::lock_guard guard(lock);
        pending = std::move(picture);
        return;
    }
    spa_buffer* spa = buffer->buffer;
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)))) {
        *header = {};
        header->pts = picture->pts > 0 ? picture->pts : -1;
    }
    if (auto* region = static_cast<spa_meta_region*>(
            spa_buffer_find_meta_data(spa, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
        const QRect crop = picture->crop.value_or(QRect());
        region->region
            = SPA_REGION(crop.x(), crop.y(), std::uint32_t(crop.width()), std::uint32_t(crop.height()));
    }
    if (auto* cursor
        = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(spa, SPA_META_Cursor, kCursorMetaSize))) {
        *cursor = {};
        if (picture->pointer) {
            cursor->id = 1;
            cursor->position = SPA_POINT(picture->pointer->x(), picture->pointer->y());
            cursor->hotspot = SPA_POINT(2, 2);
            cursor->bitmap_offset = sizeof(spa_meta_cursor);
            auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
            bitmap->format = SPA_VIDEO_FORMAT_BGRA;
            bitmap->size = SPA_RECTANGLE(kCursorSide, kCursorSide);
            bitmap->stride = kCursorSide * 4;
            bitmap->offset = sizeof(spa_meta_bitmap);
            std::memset(SPA_PTROFF(bitmap, bitmap->offset, void), 0xff, kCursorSide * kCursorSide * 4);
        }
    }
    spa_data& data = spa->datas[0];
    if (picture->pointerOnly || !data.data) {
        data.chunk->offset = 0;
        data.chunk->size = 0;
        data.chunk->stride = stride;
    } else {
        const std::vector<std::uint8_t> bytes = bytesOf(picture->image, format, stride);
        std::memcpy(data.data, bytes.data(), std::min<std::size_t>(bytes.size(), data.maxsize));
        data.chunk->offset = 0;
        data.chunk->size = std::uint32_t(std::min<std::size_t>(bytes.size(), data.maxsize));
        data.chunk->stride = stride;
        data.chunk->flags = 0;
    }
    pw_stream_queue_buffer(stream, buffer);
    changed.notify_all();
}

PipeWireProducer::PipeWireProducer(const PipeWireServer& server, PortalPixelFormat format, QSize size)
    : state_(std::make_unique<State>())
{
    pw_init(nullptr, nullptr);
    State& s = *state_;
    s.format = format;
    s.size = size;
    // Rows wider than the picture, as desktops align them.
    s.stride = (size.width() * 4 + 63) / 64 * 64 + 64;
    s.loop = pw_thread_loop_new("test.producer", nullptr);
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    pw_thread_loop_start(s.loop);
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect_fd(s.context, server.connect(), nullptr, 0);
    if (!s.core) {
        pw_thread_loop_unlock(s.loop);
        return;
    }
    s.stream = pw_stream_new(s.core, "test screen",
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
            PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pw_stream_add_listener(s.stream, &s.listener, &kProducerEvents, &s);
    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_rectangle fixedSize = SPA_RECTANGLE(std::uint32_t(size.width()), std::uint32_t(size.height()));
    const spa_fraction rate = SPA_FRACTION(0, 1);
    const spa_fraction defaultRate = SPA_FRACTION(60, 1);
    const spa_fraction slowest = SPA_FRACTION(1, 1);
    const spa_fraction fastest = SPA_FRACTION(120, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format,
        SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(spaFormat(format)),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&fixedSize), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &slowest, &fastest)));
    pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(s.loop);
}

PipeWireProducer::~PipeWireProducer()
{
    end();
    State& s = *state_;
    if (s.loop) pw_thread_loop_stop(s.loop);
    if (s.context) pw_context_destroy(s.context);
    if (s.loop) pw_thread_loop_destroy(s.loop);
}

std::uint32_t PipeWireProducer::node() const
{
    State& s = *state_;
    if (!s.stream) return 0;
    std::unique_lock guard(s.lock);
    s.changed.wait_for(guard, kBringUp, [&] {
        return s.streamState == PW_STREAM_STATE_PAUSED || s.streamState == PW_STREAM_STATE_STREAMING
            || s.streamState == PW_STREAM_STATE_ERROR;
    });
    guard.unlock();
    pw_thread_loop_lock(s.loop);
    const std::uint32_t id = pw_stream_get_node_id(s.stream);
    pw_thread_loop_unlock(s.loop);
    return id == SPA_ID_INVALID ? 0 : id;
}

bool PipeWireProducer::isStreaming() const
{
    std::lock_guard guard(state_->lock);
    return state_->stream && state_->streamState == PW_STREAM_STATE_STREAMING;
}

bool PipeWireProducer::send(const Picture& picture)
{
    State& s = *state_;
    if (!s.stream) return false;
    {
        std::unique_lock guard(s.lock);
        if (!s.changed.wait_for(guard, kBringUp, [&] { return s.streamState == PW_STREAM_STATE_STREAMING; }))
            return false;
        s.pending = picture;
    }
    // With every buffer still out, the picture waits for the next cycle.
    QDeadlineTimer deadline(kBringUp);
    while (!deadline.hasExpired()) {
        pw_thread_loop_lock(s.loop);
        pw_stream_trigger_process(s.stream);
        pw_thread_loop_unlock(s.loop);
        std::unique_lock guard(s.lock);
        if (s.changed.wait_for(guard, std::chrono::milliseconds(20), [&] { return !s.pending; })) return true;
    }
    return false;
}

void PipeWireProducer::end()
{
    State& s = *state_;
    if (!s.loop) return;
    pw_thread_loop_lock(s.loop);
    if (s.stream) {
        spa_hook_remove(&s.listener);
        pw_stream_destroy(s.stream);
        s.stream = nullptr;
    }
    if (s.core) {
        pw_core_disconnect(s.core);
        s.core = nullptr;
    }
    pw_thread_loop_unlock(s.loop);
}

} // namespace tavelo::test
