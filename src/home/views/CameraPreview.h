#pragma once

#include <QWidget>

namespace tavelo {

class CameraPreviewSession;

// The live webcam picture in the set-up panel's 84-point circle, mirrored so the user sees
// themself as in a mirror, cropped to fill. Made while the camera box shows a preview and
// destroyed when it stops doing so: its session (and with it the camera) lives exactly as long.
class CameraPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 84;

    CameraPreview(const QString& deviceID, const QString& inputFormat, QWidget* parent = nullptr);
    ~CameraPreview() override;

    // Switches to another camera in the same circle; the same one again changes nothing.
    void setDeviceID(const QString& deviceID);
    CameraPreviewSession& session() const { return *session_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CameraPreviewSession* session_;
};

} // namespace tavelo
