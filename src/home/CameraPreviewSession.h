#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <thread>

namespace tavelo {

// The live webcam picture of the home window's set-up panel. The camera is opened, read and closed
// only on the session's own worker thread, "quillboard.preview"; the GUI thread just names the
// camera to show and takes the newest picture when told one is ready.
//
// Unlike a platform preview that merely pauses, stop() closes the camera: a V4L2 camera streams to
// one reader at a time, and the take that follows needs it. While the session holds a camera it
// counts in cameraHandoff, so a take waits for the close.
class CameraPreviewSession : public QObject {
    Q_OBJECT
public:
    // `inputFormat` is an FFmpeg input device, as for the camera recorder ("v4l2"; tests give
    // another with a device id of their own).
    explicit CameraPreviewSession(QString inputFormat = QStringLiteral("v4l2"), QObject* parent = nullptr);
    // Closes the camera on the worker, without waiting for it.
    ~CameraPreviewSession() override;
    CameraPreviewSession(const CameraPreviewSession&) = delete;
    CameraPreviewSession& operator=(const CameraPreviewSession&) = delete;

    // Switches the picture to the camera `deviceId` (GUI thread). The same id as before changes
    // nothing; an id that names no camera leaves the preview empty, without a message.
    void show(const QString& deviceId);
    // Closes the camera (GUI thread; the close happens on the worker). A later show() opens it again.
    void stop();

    // The camera last asked for; empty before the first show() and after stop().
    QString currentID() const { return currentID_; }
    // The newest picture (RGB32, its shorter side at most `kPictureSide` pixels); null before the
    // first one and after stop().
    QImage picture() const;

    // The shorter side of the pictures handed to the view: enough for the 84-point circle at 2×.
    static constexpr int kPictureSide = 200;

    struct Worker;

signals:
    // A new picture is ready (coalesced: one signal per turn of the event loop at most).
    void pictureChanged();

private:
    void deliverPicture();

    QString currentID_;
    std::shared_ptr<Worker> worker_;
    std::thread thread_;
};

} // namespace tavelo
