/*
 * Finds out what this computer can capture: its cameras and microphones, the permissions for them,
 * the open windows, and a watch for device changes. Device and permission reads start afresh on
 * each call and block the calling thread: cameras are tested by opening the nodes that cameraNodes
 * lists, and sound sources come through a PulseQuery that lives for one call. The session type
 * decides the screen side, where an X11 display is asked directly and anything else goes to the
 * portal. Only the settings are kept between calls.
 */
#include "app/SystemCaptureProbe.h"

#include "app/AppLogging.h"
#include "app/SystemDeviceWatch.h"
#include "app/X11WindowList.h"
#include "capture/PortalScreenCast.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tavelo {

namespace {

int openNode(const QString& path)
{
    // Non-blocking, so a camera held by a stuck driver cannot hang the probe.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

// The node's card name when it captures video (a camera's metadata node does not).
std::optional<QString> captureDeviceName(const QString& path)
{
    const int fd = openNode(path);
    if (fd < 0) return std::nullopt;
    v4l2_capability capability {};
    std::optional<QString> name;
    if (::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
        // `capabilities` covers the whole physical device, `device_caps` just the node that was
        // opened. A camera's metadata node can therefore show video capture in the first and not
        // in the second, so the second is used when the driver fills it in.
        const quint32 caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                              : capability.capabilities;
        if (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) {
            const auto* card = reinterpret_cast<const char*>(capability.card);
            // The card name sits in a fixed array, so its length is capped at the array's size in
            // case there is no terminator.
            name = QString::fromUtf8(card, qsizetype(strnlen(card, sizeof capability.card))).trimmed();
            if (name->isEmpty()) name = QFileInfo(path).fileName();
        }
    }
    ::close(fd);
    return name;
}

// One short conversation with the sound server on this thread, bounded in time.
class PulseQuery {
public:
    // Connects and waits until the server is ready, has failed or the time is up. An early return
    // leaves `ready_` false, so isReady() has to be checked before requests are made on context().
    explicit PulseQuery(const QString& server)
        : loop_(pa_mainloop_new())
    {
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "Tavelo");
        const QByteArray name = server.toUtf8();
        if (!context_
            || pa_context_connect(
                   context_, server.isEmpty() ? nullptr : name.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
                < 0)
            return;
        runUntil([this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        ready_ = pa_context_get_state(context_) == PA_CONTEXT_READY;
        if (!ready_)
            qCInfo(appLog) << "sound server did not answer:" << pa_strerror(pa_context_errno(context_));
    }
    ~PulseQuery()
    {
        // The context uses the loop's API, so it has to go before the loop is freed.
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_mainloop_free(loop_);
    }
    PulseQuery(const PulseQuery&) = delete;
    PulseQuery& operator=(const PulseQuery&) = delete;

    bool isReady() const { return ready_; }

    // Runs `operation` (which starts a request and returns it) until it completes.
    bool run(pa_operation* operation)
    {
        // A request that could not be started gives a null operation. True means that the
        // operation stopped running, not that it succeeded.
        if (!operation) return false;
        const bool done
            = runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        pa_operation_unref(operation);
        return done;
    }

    pa_context* context() const { return context_; }

private:
    // Turns the loop on the calling thread until `done` holds; callbacks run inside the dispatch
    // step, so they need no lock. False on a timeout or a loop error.
    template <typename Done> bool runUntil(Done done)
    {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + kTimeout;
        while (!done()) {
            // Each pass waits only for what is left: 2 s into the wait, the next poll gets at most
            // 1 s.
            const auto left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
            if (left <= 0) return false;
            if (pa_mainloop_prepare(loop_, int(left)) < 0 || pa_mainloop_poll(loop_) < 0
                || pa_mainloop_dispatch(loop_) < 0)
                return false;
        }
        return true;
    }

    // Applies to each wait, not to the whole query: readDevices waits for the connection and two
    // requests, so up to about 9 s in all.
    static constexpr std::chrono::seconds kTimeout { 3 };
    pa_mainloop* loop_;
    pa_context* context_ = nullptr;
    bool ready_ = false;
};

// Gathers what both callbacks report, because the default source can only be judged once the
// monitors are known.
struct SourceListing {
    std::vector<DeviceOption> sources;
    QString defaultSource;
    std::vector<QString> monitors;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data)
{
    if (info && info->default_source_name)
        static_cast<SourceListing*>(data)->defaultSource = QString::fromUtf8(info->default_source_name);
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data)
{
    // The list ends with one more call that has `eol` set and carries no source; an error arrives
    // the same way.
    if (eol || !info) return;
    auto* listing = static_cast<SourceListing*>(data);
    const QString name = QString::fromUtf8(info->name);
    // A monitor records what an output plays: the computer's sound, never a microphone.
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
        listing->monitors.push_back(name);
        return;
    }
    const QString description = info->description ? QString::fromUtf8(info->description) : QString();
    listing->sources.push_back({ name, description.isEmpty() ? name : description });
}

} // namespace

SystemCaptureProbe::SystemCaptureProbe()
    : SystemCaptureProbe(Settings {})
{
}

SystemCaptureProbe::SystemCaptureProbe(Settings settings)
    : settings_(std::move(settings))
{
    if (settings_.ownProcess == 0) settings_.ownProcess = ::getpid();
}

QStringList SystemCaptureProbe::cameraNodes(const QString& folder)
{
    QStringList nodes = QDir(folder).entryList({ QStringLiteral("video*") }, QDir::System | QDir::Files);
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                    [](const QString& name) {
                        bool number = false;
                        name.mid(5).toUInt(&number);
                        return !number;
                    }),
        nodes.end());
    // Compared by value, since as text "video10" would come before "video2".
    std::sort(nodes.begin(), nodes.end(),
        [](const QString& a, const QString& b) { return a.mid(5).toUInt() < b.mid(5).toUInt(); });
    for (QString& node : nodes)
        node = QDir(folder).filePath(node);
    return nodes;
}

bool SystemCaptureProbe::isX11Session() const
{
    // A named type other than wayland counts as X11 even with a Wayland display set; the display
    // decides only when the type is empty.
    if (settings_.sessionType.compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0) return false;
    return !(settings_.sessionType.isEmpty() && settings_.waylandDisplay);
}

DeviceLists SystemCaptureProbe::readDevices()
{
    DeviceLists lists;
    for (const QString& node : cameraNodes(settings_.deviceFolder))
        if (const auto name = captureDeviceName(node)) lists.cameras.push_back({ node, *name });
    if (!lists.cameras.empty()) lists.defaultCamera = lists.cameras.front().id;

    PulseQuery pulse(settings_.pulseServer);
    if (pulse.isReady()) {
        SourceListing listing;
        pulse.run(pa_context_get_server_info(pulse.context(), onServerInfo, &listing));
        pulse.run(pa_context_get_source_info_list(pulse.context(), onSourceInfo, &listing));
        lists.microphones = std::move(listing.sources);
        // The server gives its default as a mere name, so it is looked up among the monitors. If
        // it is one, the default microphone stays unset while the list is still filled.
        const bool isMonitor
            = std::find(listing.monitors.begin(), listing.monitors.end(), listing.defaultSource)
            != listing.monitors.end();
        if (!isMonitor) lists.defaultMicrophone = listing.defaultSource;
    }
    return lists;
}

Permissions SystemCaptureProbe::readPermissions()
{
    Permissions permissions;

    if (isX11Session()) {
        const QByteArray display = settings_.x11Display.toUtf8();
        xcb_connection_t* connection
            = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        // xcb_connect hands back an object even when it fails, so the error check decides, and the
        // object is released in both cases.
        permissions.screen = connection && !xcb_connection_has_error(connection);
        if (connection) xcb_disconnect(connection);
    } else {
        // Wayland takes go through the desktop's ScreenCast portal.
        permissions.screen
            = settings_.screenCastOffered ? settings_.screenCastOffered() : PortalScreenCast::isOffered();
    }

    const QStringList nodes = cameraNodes(settings_.deviceFolder);
    // Starts true without nodes, so a computer with no camera is not reported as denied. One node
    // that opens settles it: if video0 is refused with EACCES and video1 opens, the result is
    // authorized.
    bool opened = nodes.isEmpty();
    bool refused = false;
    for (const QString& node : nodes) {
        const int fd = openNode(node);
        if (fd >= 0) {
            ::close(fd);
            opened = true;
            break;
        }
        // Only missing rights count as a refusal; a node that fails with EBUSY, say, leaves the
        // camera authorized unless another one was refused.
        if (errno == EACCES || errno == EPERM) refused = true;
    }
    permissions.camera = (opened || !refused) ? AuthorizationStatus::authorized : AuthorizationStatus::denied;

    permissions.microphone = PulseQuery(settings_.pulseServer).isReady() ? AuthorizationStatus::authorized
                                                                         : AuthorizationStatus::denied;
    return permissions;
}

WindowListing SystemCaptureProbe::listWindows()
{
    if (!isX11Session()) return {};
    return listX11Windows(settings_.x11Display, settings_.ownProcess);
}

std::unique_ptr<DeviceWatch> SystemCaptureProbe::watchDevices()
{
    // Gets the same server and folder as readDevices, so that the watch follows what is read
    // there.
    return std::make_unique<SystemDeviceWatch>(settings_.pulseServer, settings_.deviceFolder);
}

} // namespace tavelo
