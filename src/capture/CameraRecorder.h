#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <thread>

namespace tavelo {

// Records the webcam of a take into its own picture-only movie ("camera.mov") through FFmpeg's
// capture devices (V4L2 by default, at 1280×720 when the camera offers it). configure() opens the
// camera and keeps reading it without recording; startRecording() begins the movie; hostStart()
// is the host time of its first frame.
class CameraRecorder {
public:
    // `inputFormat` is an FFmpeg input device ("v4l2"); tests give "lavfi" with a filter graph as
    // the device id.
    explicit CameraRecorder(QString inputFormat = QStringLiteral("v4l2"));
    ~CameraRecorder();
    CameraRecorder(const CameraRecorder&) = delete;
    CameraRecorder& operator=(const CameraRecorder&) = delete;

    // Opens the camera with this id (a device path), or the first camera when there is no id or no
    // such device. Throws RecordingError: noCamera without any, failed when it can't be opened.
    void configure(std::optional<QString> deviceId);
    // Begins writing the movie with the next frame.
    void startRecording(const QString& path);
    bool isRecording() const;
    // Finishes the movie and waits for it (about 5 s at most).
    QCoro::Task<void> stopRecording();
    // Stops reading the camera.
    void stopSession();

    // Host time of the movie's first frame; 0 until then.
    double hostStart() const;
    bool isFinished() const;

    // The first V4L2 camera (/dev/video…), or nothing.
    static std::optional<QString> defaultDevice();

    struct State;

private:
    QString inputFormat_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace tavelo
