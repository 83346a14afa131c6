#include "app/SystemDeviceWatch.h"

#include "app/AppLogging.h"
#include "app/SystemCaptureProbe.h"

#include <QFileInfo>

#include <pulse/context.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace tavelo {

namespace {

// Devices come in bursts (a headset brings a card, an output and a source): one read for each.
constexpr int kGatherMs = 50;

} // namespace

SystemDeviceWatch::SystemDeviceWatch(QString soundServer, QString deviceFolder, QObject* parent)
    : DeviceWatch(parent)
    , soundServer_(std::move(soundServer))
    , deviceFolder_(std::move(deviceFolder))
{
    cameraNodes_ = SystemCaptureProbe::cameraNodes(deviceFolder_);
    if (QFileInfo(deviceFolder_).isDir()) folderWatch_.addPath(deviceFolder_);
    connect(
        &folderWatch_, &QFileSystemWatcher::directoryChanged, this, &SystemDeviceWatch::deviceFolderChanged);
    gather_.setSingleShot(true);
    gather_.setInterval(kGatherMs);
    connect(&gather_, &QTimer::timeout, this, &DeviceWatch::changed);
    reconnect_.setSingleShot(true);
    reconnect_.setInterval(kReconnectMs);
    connect(&reconnect_, &QTimer::timeout, this, &SystemDeviceWatch::connectToSoundServer);

    loop_ = pa_threaded_mainloop_new();
    if (loop_) pa_threaded_mainloop_set_name(loop_, "quillboard.devices");
    if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
    if (!loop_) qCInfo(appLog) << "the sound server's devices are not followed: no PulseAudio loop";
    connectToSoundServer();
}

SystemDeviceWatch::~SystemDeviceWatch()
{
    reconnect_.stop();
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    closeSoundServer();
    pa_threaded_mainloop_unlock(loop_);
    // Joins PulseAudio's thread: no callback comes after this.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void SystemDeviceWatch::connectToSoundServer()
{
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    closeSoundServer();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavelo");
    bool connecting = false;
    if (context_) {
        pa_context_set_state_callback(context_, &SystemDeviceWatch::onContextState, this);
        pa_context_set_subscribe_callback(context_, &SystemDeviceWatch::onEvent, this);
        const QByteArray server = soundServer_.toUtf8();
        connecting = pa_context_connect(context_, server.isEmpty() ? nullptr : server.constData(),
                         PA_CONTEXT_NOAUTOSPAWN, nullptr)
            >= 0;
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!connecting) reconnect_.start();
}

void SystemDeviceWatch::closeSoundServer()
{
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void SystemDeviceWatch::announce()
{
    if (!gather_.isActive()) gather_.start();
}

void SystemDeviceWatch::soundServerReady()
{
    connected_ = true;
    // What changed while there was no connection (or before the first one) is read again.
    announce();
}

void SystemDeviceWatch::soundServerLost()
{
    // Only a server that was there changes the lists by going; one that is still not there
    // leaves them as they are.
    if (connected_) {
        qCInfo(appLog) << "the sound server went away; looking for it again every" << kReconnectMs << "ms";
        announce();
    }
    connected_ = false;
    reconnect_.start();
}

void SystemDeviceWatch::deviceFolderChanged()
{
    QStringList nodes = SystemCaptureProbe::cameraNodes(deviceFolder_);
    if (nodes == cameraNodes_) return;
    cameraNodes_ = std::move(nodes);
    announce();
}

// On PulseAudio's thread, with the loop locked.
void SystemDeviceWatch::onContextState(pa_context* context, void* data)
{
    auto* self = static_cast<SystemDeviceWatch*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        // Sources coming and going, and the server's choice of default source.
        if (pa_operation* subscribing = pa_context_subscribe(context,
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
                nullptr))
            pa_operation_unref(subscribing);
        QMetaObject::invokeMethod(self, &SystemDeviceWatch::soundServerReady, Qt::QueuedConnection);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        QMetaObject::invokeMethod(self, &SystemDeviceWatch::soundServerLost, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

// On PulseAudio's thread, with the loop locked.
void SystemDeviceWatch::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* data)
{
    auto* self = static_cast<SystemDeviceWatch*>(data);
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A source's own changes (its volume, mostly) leave the lists as they are.
    const bool listChanged = facility == PA_SUBSCRIPTION_EVENT_SERVER
        || (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE);
    if (listChanged) QMetaObject::invokeMethod(self, &SystemDeviceWatch::announce, Qt::QueuedConnection);
}

} // namespace tavelo
