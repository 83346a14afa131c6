#pragma once

#include "app/DeviceWatch.h"

#include <QFileSystemWatcher>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>

#include <pulse/def.h>

struct pa_context;
struct pa_threaded_mainloop;

namespace tavelo {

// Follows this computer's capture devices: the sound server's sources (PulseAudio subscription
// events, also served by PipeWire) and the "video…" nodes of the device folder (inotify). A sound
// server that goes away is looked for again every few seconds; `changed` then comes when it is
// back.
class SystemDeviceWatch final : public DeviceWatch {
    Q_OBJECT

public:
    static constexpr int kReconnectMs = 3000;

    // `soundServer` empty: the default server; `deviceFolder`: where the "video…" nodes are.
    SystemDeviceWatch(QString soundServer, QString deviceFolder, QObject* parent = nullptr);
    ~SystemDeviceWatch() override;

private:
    void connectToSoundServer();
    void closeSoundServer();
    void announce();
    void soundServerReady();
    void soundServerLost();
    void deviceFolderChanged();
    static void onContextState(pa_context* context, void* self);
    static void onEvent(
        pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    const QString soundServer_;
    const QString deviceFolder_;
    QFileSystemWatcher folderWatch_;
    QStringList cameraNodes_;
    QTimer gather_; // one `changed` for a burst of changes
    QTimer reconnect_;
    bool connected_ = false; // on the GUI thread: the last connection became ready
    // The connection lives on PulseAudio's own thread; `context_` is touched only with the loop
    // locked (or before it runs).
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

} // namespace tavelo
