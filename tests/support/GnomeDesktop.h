#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tavelo {
class PipeWireStream;
}

namespace tavelo::test {

// The headless GNOME session that scripts/lib/wayland-session.sh runs around this process, driven
// as a person at the desktop would be, through the compositor's own D-Bus interfaces: a remote
// desktop session moves the pointer and clicks, and a screen cast of the monitor shows what is on
// it (the desktop's chooser, say). On the session bus of the process.
class GnomeDesktop : public QObject {
    Q_OBJECT

public:
    // Why there is no session to drive (not run inside one, or a part of it did not start);
    // empty when there is one.
    static QString problem();

    GnomeDesktop();
    ~GnomeDesktop() override;

    // Why the remote desktop session could not be opened; empty when it runs.
    const QString& failure() const { return failure_; }
    QSize monitorSize() const { return monitor_; }

    // The monitor's newest picture, waiting for one that came after the call (the compositor
    // sends one whenever the screen changes); null when none came within `timeout`.
    QImage screenshot(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool movePointer(QPointF position);
    // Moves the pointer and waits until the desktop has drawn pictures after the move. The desktop
    // takes in the move at its next picture; a busy one that gets the next move before then merges
    // the two, and no stream of it ever shows the pointer at the first place.
    bool movePointerAndWait(QPointF position);
    bool click();
    bool pressKey(std::uint32_t keysym);
    // Alt+Escape: the desktop raises and focuses its next window, without a switcher.
    bool cycleWindows();

    // What the desktop's screen sharing chooser is answered with.
    enum class Answer { share, cancel };
    // Waits for the chooser while the event loop runs, picks the first entry of its list (the
    // monitor, or the first window) and presses Share, or presses Cancel. False, with the reason
    // in failure(), when no chooser came within `timeout`: the desktop's portal starts its chooser
    // as a program of its own, which takes many seconds on a busy machine of two processors. A
    // chooser the desktop opened behind other windows is brought forward.
    bool answerChooser(Answer answer, std::chrono::milliseconds timeout = std::chrono::seconds(90));

    // Where the chooser's buttons and first entry are on `screen`; nothing when it is not shown.
    struct Chooser {
        QRect share;
        bool shareEnabled = false;
        QPoint cancel;
        std::optional<QPoint> firstEntry;
    };
    static std::optional<Chooser> findChooser(const QImage& screen);

private slots:
    void streamAdded(uint node);

private:
    bool call(const QString& method, const QList<QVariant>& arguments);

    QString failure_;
    QString remoteSession_;
    QString castStream_;
    QSize monitor_;
    std::uint32_t node_ = 0;
    std::shared_ptr<PipeWireStream> screen_;
};

// The moving test picture (tests/support/MovingPicture.cpp) on the session's Wayland display,
// filling the monitor; ended with its scope.
class MovingPictureClient {
public:
    enum class Kind {
        square, // an orange square crossing the monitor
        busy, // new colour all over the monitor every frame
        window, // the square in a window of kWindow
    };
    static constexpr QSize kWindow { 640, 360 };

    explicit MovingPictureClient(Kind kind = Kind::square);
    ~MovingPictureClient();

    // Empty once its first picture is on the screen; else why it is not.
    const QString& failure() const { return failure_; }

private:
    QProcess process_;
    QString failure_;
};

} // namespace tavelo::test
