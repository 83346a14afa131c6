#pragma once

#include "capture/CaptureBackend.h"
#include "capture/CaptureSource.h"
#include "capture/PortalScreenCast.h"
#include "project/Project.h"
#include "project/RecordingMeta.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

class CameraRecorder;
class CursorTracker;
class PipeWireStream;
class ScreenRecorder;
class TakeJournal;

// Where the capture devices come from; the defaults are the session's screen (X11, or the desktop's
// ScreenCast portal on Wayland) and V4L2 cameras.
struct CaptureEnvironment {
    std::optional<CaptureBackend> backend; // empty: the session's
    std::optional<QDBusConnection> portalBus; // empty: the session bus
    PortalLimits portalLimits;
    QString x11Display; // empty: $DISPLAY
    QString cameraInputFormat = QStringLiteral("v4l2"); // FFmpeg input device
    QString projectsRoot; // empty: projectsRoot()
    // Free bytes on the disk holding a path (see ScreenRecorder::FreeSpaceProbe); empty: the system's.
    std::function<std::optional<std::uint64_t>(const QString& path)> freeSpace;
};

// How a take ended. `project` is set when the folder became a complete project (its "meta.json"
// written); `error` is the message for the user when something went wrong (the take ended by
// itself, or "meta.json" could not be written). Both can be set: an interrupted take whose movie
// is kept. `warnings` are what the user should hear of a take that was kept whole but lost
// something on the way, one finished sentence each (a sound source that stopped: "The microphone
// stopped at 2:31; the rest of the recording has no voice."); the record flow shows them with the
// finished project.
struct RecordingResult {
    std::optional<Project> project;
    QString error;
    std::vector<QString> warnings;
};

// Runs one recording take at a time, from a new folder in the library to a finished project:
// screen movie with sound, optional camera movie, pointer track and "meta.json". Lives on the GUI
// thread; capture and encoding run on their own threads.
class RecordingCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)

public:
    static constexpr double kTickInterval = 0.07;

    explicit RecordingCoordinator(CaptureEnvironment environment = {}, QObject* parent = nullptr);
    ~RecordingCoordinator() override;

    bool isRecording() const { return isRecording_; }
    // How takes reach the screen: the environment's choice, else the session's.
    CaptureBackend backend() const;
    // Seconds since the take started.
    double elapsed() const { return elapsed_; }
    // Eased microphone level 0…1 for the panel's voice bars.
    double level() const { return level_; }
    // The running (or last) take's folder.
    QString folder() const { return folder_; }

    // Creates the take's folder, opens the camera, starts the screen recorder, then the camera
    // movie and the pointer tracker. Returns once the screen movie has begun. Throws
    // RecordingError; a failed start leaves nothing behind that it created. On Wayland the
    // desktop's chooser comes first (or its restore token replays the last choice of the kind);
    // a chooser the user cancels returns without a take and without an error.
    // `cameraId` is a device (or, with another input format, that format's input), `microphoneId`
    // a PulseAudio source name.
    QCoro::Task<void> start(CaptureSource source, std::optional<QString> cameraId,
        std::optional<QString> microphoneId, bool systemAudio);
    // Stops the take and writes "meta.json". Never throws; a default result when no take runs.
    QCoro::Task<RecordingResult> stop();
    // Linux has no per-application camera or microphone permission to ask for.
    QCoro::Task<void> requestAccess(bool camera, bool microphone);

    // One step of the panel's level easing: fast rise, slower fall.
    static double easedLevel(double current, double measured);
    // Creates "Recording yyyy-MM-dd HH.mm.ss" inside `root` (and `root` itself when missing),
    // never reusing an existing folder: " 2", " 3"… are added until the name is free. Returns the
    // new folder's path, or an empty string with a message in `error`.
    static QString createTakeFolder(const QString& root, const QDateTime& start, QString* error);

signals:
    void isRecordingChanged();
    void elapsedChanged();
    void levelChanged();
    // The take ended by itself (display gone, window closed, disk full); the record flow shows
    // `result.error`. Emitted after the take was stopped as stop() would have.
    void interrupted(const tavelo::RecordingResult& result);

private:
    void tick();
    // Moves the pointer samples of a Wayland take's stream into its track and journal.
    void takePortalPointer();
    void scheduleTick();
    QCoro::Task<RecordingResult> finishTake();
    QCoro::Task<void> endInterruptedTake();
    void setRecording(bool recording);
    // The desktop's session and stream for a Wayland take; nothing when the user cancelled.
    struct PortalTake;
    QCoro::Task<std::optional<PortalTake>> openPortal(CaptureSource source);

    CaptureEnvironment environment_;
    bool isRecording_ = false;
    bool busy_ = false;
    double elapsed_ = 0;
    double level_ = 0;
    std::unique_ptr<ScreenRecorder> screen_;
    std::unique_ptr<CameraRecorder> camera_;
    // Beside the movie while the take runs, so that a take killed before its stop can be
    // recovered. Declared before the tracker, which writes into it until it is destroyed.
    std::unique_ptr<TakeJournal> journal_;
    std::unique_ptr<CursorTracker> tracker_;
    // Wayland takes: the portal's session, its stream, and the pointer read from its cursor data.
    std::unique_ptr<PortalScreenCast> portal_;
    std::shared_ptr<PipeWireStream> stream_;
    std::vector<CursorSample> portalPointer_;
    bool cursorInPicture_ = false;
    bool cameraJournaled_ = false;
    QString folder_;
    double startedAt_ = 0; // Clock::elapsed() at the start
    bool recordedSystemAudio_ = false;
    int take_ = 0; // tells a stale tick from the current take's
};

} // namespace tavelo

Q_DECLARE_METATYPE(tavelo::RecordingResult)
