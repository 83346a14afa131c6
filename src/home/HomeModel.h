#pragma once

#include "capture/CaptureBackend.h"
#include "capture/CaptureSource.h"
#include "capture/DeviceOption.h"
#include "capture/Permissions.h"
#include "capture/SourceKind.h"
#include "capture/WindowChoice.h"
#include "project/Project.h"

#include <QObject>
#include <QString>

#include <vector>

namespace tavelo {

// What the home window, the library and the window picker read and change of the application's
// state. The views hold no state beyond hover and focus: each shows what this model holds at each
// change and hands every choice straight to it. The application state implements it (the app
// area depends on this one, not the reverse); tests give a model of their own.
class HomeModel : public QObject {
    Q_OBJECT
public:
    enum class MediaType { video, audio };

    using QObject::QObject;

    // The library, newest first.
    virtual const std::vector<Project>& recents() const = 0;
    // The folder the library lives in (it may not exist yet).
    virtual QString libraryFolder() const = 0;

    virtual SourceKind sourceKind() const = 0;
    virtual void setSourceKind(SourceKind kind) = 0;
    virtual bool useCamera() const = 0;
    virtual void setUseCamera(bool on) = 0;
    virtual bool useMicrophone() const = 0;
    virtual void setUseMicrophone(bool on) = 0;
    virtual bool useSystemAudio() const = 0;
    virtual void setUseSystemAudio(bool on) = 0;
    virtual const std::vector<DeviceOption>& cameras() const = 0;
    virtual const std::vector<DeviceOption>& microphones() const = 0;
    // How takes reach the screen: X11 grabs, or the desktop's portal on Wayland.
    virtual CaptureBackend captureBackend() const { return sessionCaptureBackend(); }
    virtual QString cameraID() const = 0;
    virtual void setCameraID(const QString& id) = 0;
    virtual QString micID() const = 0;
    virtual void setMicID(const QString& id) = 0;
    virtual Permissions permissions() const = 0;
    virtual bool loadingWindows() const = 0;
    // A recording or an auto demo is under way.
    virtual bool isBusy() const = 0;
    // The FFmpeg input device the camera preview opens cameras with ("v4l2").
    virtual QString cameraInputFormat() const = 0;

    // While set, the window picker is shown with these choices; it sets them back to none.
    virtual WindowChoices windowChoices() const = 0;
    virtual void setWindowChoices(WindowChoices choices) = 0;

    // The sheets the root view presents.
    virtual void setShowAutoDemo(bool show) = 0;
    virtual void setShowModels(bool show) = 0;
    virtual void setShowFeedback(bool show) = 0;

    // The record button, Ctrl+R and the empty library's "Record".
    virtual void record() = 0;
    // The window picker's choice.
    virtual void startRecording(const CaptureSource& source) = 0;
    // The permissions card's "Allow" buttons.
    virtual void requestScreenAccess() = 0;
    virtual void requestAccess(MediaType type) = 0;
    // The library's cards.
    virtual void open(const Project& project) = 0;
    virtual void trash(const Project& project) = 0;

signals:
    void recentsChanged();
    // Any field the set-up panel shows: the source, the switches, the devices and their choices,
    // the permissions, the busy flag and the window listing's progress.
    void setupChanged();
    void windowChoicesChanged();
};

} // namespace tavelo
