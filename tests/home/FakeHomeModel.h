/*
 * Keeps the home model's state in public fields, so a test can set up any situation directly and
 * see what the views ask for. Reads return the fields, setters write one field and then emit, and
 * requests such as record() only append a string to calls. Writing a field directly emits nothing,
 * so views that are already listening need update() or setRecents() to hear of a change.
 */
#pragma once

#include "home/HomeModel.h"

#include <QStringList>

namespace tavelo::test {

// A home model with plain fields that records what the views ask of it. Setters store and notify,
// as the application state does; the operations only note their calls.
class FakeHomeModel : public HomeModel {
public:
    // recents() returns a reference to this vector, so replacing or resizing it can invalidate
    // references a caller still holds to its elements.
    std::vector<Project> projects;
    QString folder = QStringLiteral("/nowhere/Tavelo");
    SourceKind source = SourceKind::display;
    bool camera = true;
    bool microphone = true;
    bool systemAudio = false;
    std::vector<DeviceOption> cameraList;
    std::vector<DeviceOption> microphoneList;
    QString camID;
    QString microphoneID;
    Permissions access { true, AuthorizationStatus::authorized, AuthorizationStatus::authorized };
    bool listingWindows = false;
    bool busy = false;
    CaptureBackend backend = CaptureBackend::x11;
    QString inputFormat = QStringLiteral("v4l2");
    WindowChoices choices;

    // Calls, in order: "record", "startRecording window 42", "requestScreenAccess",
    // "requestAccess video", "open <folder>", "trash <folder>", "showAutoDemo", "showModels",
    // "showFeedback".
    QStringList calls;

    const std::vector<Project>& recents() const override { return projects; }
    QString libraryFolder() const override { return folder; }
    SourceKind sourceKind() const override { return source; }
    // The comma stores before it emits, so a directly connected slot already reads the new value.
    // The signal goes out even when the value is the same as before; the setters below work alike.
    void setSourceKind(SourceKind kind) override { source = kind, emit setupChanged(); }
    bool useCamera() const override { return camera; }
    void setUseCamera(bool on) override { camera = on, emit setupChanged(); }
    bool useMicrophone() const override { return microphone; }
    void setUseMicrophone(bool on) override { microphone = on, emit setupChanged(); }
    bool useSystemAudio() const override { return systemAudio; }
    void setUseSystemAudio(bool on) override { systemAudio = on, emit setupChanged(); }
    const std::vector<DeviceOption>& cameras() const override { return cameraList; }
    const std::vector<DeviceOption>& microphones() const override { return microphoneList; }
    QString cameraID() const override { return camID; }
    void setCameraID(const QString& id) override { camID = id, emit setupChanged(); }
    QString micID() const override { return microphoneID; }
    void setMicID(const QString& id) override { microphoneID = id, emit setupChanged(); }
    Permissions permissions() const override { return access; }
    CaptureBackend captureBackend() const override { return backend; }
    bool loadingWindows() const override { return listingWindows; }
    bool isBusy() const override { return busy; }
    QString cameraInputFormat() const override { return inputFormat; }
    WindowChoices windowChoices() const override { return choices; }
    void setWindowChoices(WindowChoices next) override
    {
        // The choices have a signal of their own; setupChanged is not emitted here.
        choices = std::move(next), emit windowChoicesChanged();
    }
    // The flag picks the logged name, so false gives "hideAutoDemo". No state is kept and no
    // signal follows.
    void setShowAutoDemo(bool show) override { calls << (show ? "showAutoDemo" : "hideAutoDemo"); }
    void setShowModels(bool show) override { calls << (show ? "showModels" : "hideModels"); }
    void setShowFeedback(bool show) override { calls << (show ? "showFeedback" : "hideFeedback"); }
    void record() override { calls << "record"; }
    void startRecording(const CaptureSource& source) override
    {
        // Only a window source logs its number; other kinds log the bare name.
        calls << (source.kind == CaptureSource::Kind::window
                ? QStringLiteral("startRecording window %1").arg(source.window)
                : QStringLiteral("startRecording"));
    }
    void requestScreenAccess() override { calls << "requestScreenAccess"; }
    void requestAccess(MediaType type) override
    {
        calls << (type == MediaType::video ? "requestAccess video" : "requestAccess audio");
    }
    void open(const Project& project) override { calls << "open " + project.folder; }
    void trash(const Project& project) override { calls << "trash " + project.folder; }

    // Changes a field from outside, as the application does, and tells the views.
    void update(const std::function<void(FakeHomeModel&)>& change)
    {
        // The whole change runs before the single signal, so several fields can change together
        // without a view being told halfway.
        change(*this);
        emit setupChanged();
    }
    void setRecents(std::vector<Project> next)
    {
        // update() emits only setupChanged, so a new project list has to come through here for
        // recentsChanged to fire.
        projects = std::move(next);
        emit recentsChanged();
    }
};

} // namespace tavelo::test
