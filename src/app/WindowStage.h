#pragma once

#include <QCoro/QCoroTask>
#include <QRect>

#include <optional>

namespace tavelo {

// What the record flow asks of the application's windows; the views provide it (the model holds
// no widgets), tests stand in for it.
class WindowStage {
public:
    virtual ~WindowStage() = default;

    // Hides the application's visible titled windows (not its panels) and remembers them; does
    // nothing while some are hidden already.
    virtual void hideOwnWindows() = 0;
    // Shows the remembered windows again and activates the application.
    virtual void restoreOwnWindows() = 0;
    // The floating recording panel, made anew for each recording.
    virtual void showRecordingPanel() = 0;
    virtual void closeRecordingPanel() = 0;
    // Lets the user drag out a rectangle of the screen; it comes back in the capture engine's
    // screen coordinates (top-left origin, whole numbers), or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QRect>> pickArea() = 0;
};

} // namespace tavelo
