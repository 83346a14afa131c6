#pragma once

#include "app/WindowStage.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QScreen;

namespace tavelo {

class AppModel;
class RecordingPanel;

// The record flow's windows on this desktop: hides and restores the application's titled
// windows, shows the recording panel on the screen that held them, and runs the area selector on
// the primary screen (the display the capture engine records). Installs itself in the model for
// its lifetime.
class DesktopStage final : public WindowStage {
public:
    explicit DesktopStage(AppModel& model);
    ~DesktopStage() override;
    DesktopStage(const DesktopStage&) = delete;
    DesktopStage& operator=(const DesktopStage&) = delete;

    void hideOwnWindows() override;
    void restoreOwnWindows() override;
    void showRecordingPanel() override;
    void closeRecordingPanel() override;
    QCoro::Task<std::optional<QRect>> pickArea() override;

    // The windows hidden for the recording, in the order they were hidden.
    std::vector<QWidget*> hiddenWindows() const;
    RecordingPanel* panel() const;

    // A rectangle in Qt's global coordinates on `screen` in the capture engine's X11 pixels.
    static QRect toCapturePixels(const QRect& rect, const QRect& screenGeometry, qreal devicePixelRatio);

private:
    QScreen* homeScreen() const;

    AppModel& model_;
    std::vector<QPointer<QWidget>> hidden_;
    QPointer<QScreen> screen_; // where the first hidden window was
    QPointer<RecordingPanel> panel_;
};

} // namespace tavelo
