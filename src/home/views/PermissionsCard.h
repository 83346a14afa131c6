#pragma once

#include <QWidget>

class QLabel;

namespace tavelo {

class HomeModel;
class KButton;
class KHint;
class KText;

// One row of the permissions card: a status dot (filled when granted, hollow when not), the
// permission's name, and "Allowed" or an "Allow" button.
class PermissionRowView : public QWidget {
    Q_OBJECT
public:
    explicit PermissionRowView(const QString& title, QWidget* parent = nullptr);

    void setGranted(bool granted);
    bool isGranted() const { return granted_; }
    KButton* allowButton() const { return allow_; }

    QSize sizeHint() const override { return { 300, 44 }; }

signals:
    void allowClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool granted_ = false;
    KText* allowed_;
    KButton* allow_;
};

// The set-up panel's last block: whether screen recording, the camera and the microphone may be
// used, with an "Allow" for each that may not, and a note on X11 while screen recording is not
// available. Always shown, also when all is granted.
class PermissionsCard : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsCard(HomeModel& model, QWidget* parent = nullptr);

    PermissionRowView* screenRow() const { return screen_; }
    PermissionRowView* cameraRow() const { return camera_; }
    PermissionRowView* microphoneRow() const { return microphone_; }
    KHint* screenNote() const { return note_; }

private:
    void refresh();

    HomeModel& model_;
    PermissionRowView* screen_;
    PermissionRowView* camera_;
    PermissionRowView* microphone_;
    KHint* note_;
};

} // namespace tavelo
