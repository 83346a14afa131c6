#pragma once

#include "home/SetupRules.h"

#include <QWidget>

#include <array>

namespace tavelo {

class CameraPreview;
class DeviceRow;
class HomeModel;
class KHint;
class KSwitch;
class PermissionsCard;
class RecordButton;
class SourceCard;
class TutorialCard;

// The home window's left column: the heading, the "Tutorial from a link" card, the capture
// source, the devices with the camera preview, the record button and the permissions. Every
// choice goes straight to the model; the panel shows what the model holds after each change.
class SetupPanel : public QWidget {
    Q_OBJECT
public:
    explicit SetupPanel(HomeModel& model, QWidget* parent = nullptr);

    TutorialCard* tutorialCard() const { return tutorial_; }
    SourceCard* sourceCard(SourceKind kind) const { return sources_[std::size_t(kind)]; }
    KHint* sourceNote() const { return sourceNote_; }
    DeviceRow* cameraRow() const { return camera_; }
    DeviceRow* microphoneRow() const { return microphone_; }
    KSwitch* systemAudioSwitch() const { return systemAudio_; }
    KHint* microphoneNote() const { return microphoneNote_; }
    KHint* systemAudioNote() const { return systemAudioNote_; }
    // What the camera box holds now, and the live preview while it holds one.
    CameraBox cameraBox() const { return cameraBox_; }
    CameraPreview* cameraPreview() const { return preview_; }
    KHint* cameraAccessHint() const { return cameraHint_; }
    RecordButton* recordButton() const { return record_; }
    PermissionsCard* permissionsCard() const { return permissions_; }

private:
    void refresh();
    void showCameraBox(CameraBox box);

    HomeModel& model_;
    TutorialCard* tutorial_;
    std::array<SourceCard*, 3> sources_ {};
    KHint* sourceNote_;
    KHint* limitNote_; // what takes of the session's back end lack
    DeviceRow* camera_;
    QWidget* cameraBoxFrame_;
    QWidget* previewRow_;
    CameraPreview* preview_ = nullptr;
    KHint* cameraHint_;
    CameraBox cameraBox_ = CameraBox::nothing;
    DeviceRow* microphone_;
    KHint* microphoneNote_;
    QWidget* microphoneNoteFrame_;
    KSwitch* systemAudio_;
    KHint* systemAudioNote_;
    QWidget* systemAudioNoteFrame_;
    RecordButton* record_;
    PermissionsCard* permissions_;
};

} // namespace tavelo
