#pragma once

#include <QColor>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace tavelo::test {

// A plain X window with known content, painted by the server itself from background colours (so
// it needs no event loop, and is repainted whenever it is exposed). Override-redirect, so the
// window manager leaves its place alone.
class HelperWindow {
public:
    // A `managed` window is left to the window manager (framed, placed by it).
    HelperWindow(const QRect& rect, const QColor& colour, const QString& display = {}, bool managed = false);
    ~HelperWindow();
    HelperWindow(const HelperWindow&) = delete;
    HelperWindow& operator=(const HelperWindow&) = delete;

    // A child area of another colour, in window coordinates.
    void addPanel(const QRect& rect, const QColor& colour);
    void setGeometry(const QRect& rect);
    void raise();
    std::uint32_t id() const { return window_; }

private:
    void sync();
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::uint32_t window_ = 0;
};

// A window that shows only what its client draws (no background for the server to paint), as a
// program that answers its exposures late: `paint()` draws it in `colour` all over.
class SlowPaintWindow {
public:
    // A `managed` window is framed and placed by the window manager.
    SlowPaintWindow(
        const QRect& rect, const QColor& colour, bool managed = false, const QString& display = {});
    ~SlowPaintWindow();
    SlowPaintWindow(const SlowPaintWindow&) = delete;
    SlowPaintWindow& operator=(const SlowPaintWindow&) = delete;

    void paint();
    std::uint32_t id() const { return window_; }
    // Where a window is on the root now.
    static std::optional<QRect> rootRect(std::uint32_t window);

private:
    void sync();
    xcb_connection_t* c_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t gc_ = 0;
    QSize size_;
};

// Pointer and button through XTest on $DISPLAY.
void movePointer(const QPoint& root);
void setLeftButton(bool down);
// Press, hold long enough for an 8 ms poll to see it, release.
void clickAt(const QPoint& root, double holdSeconds = 0.06);

// Changes the size of `display`'s screen through RandR, as a change of resolution does (its
// outputs are switched off first, so any size up to the first one is taken).
bool setScreenSize(const QString& display, const QSize& size);

// Runs the event loop for a while (timers and coroutines keep going).
void runFor(double seconds);

// A second X server of our own that a test may pause or kill.
class PrivateXServer {
public:
    explicit PrivateXServer(QSize size = { 640, 480 });
    ~PrivateXServer();
    bool isRunning() const { return pid_ > 0; }
    QString name() const { return name_; }
    void pause();
    void resume();
    void kill();

private:
    qint64 pid_ = 0;
    QString name_;
    QTemporaryDir dir_;
};

// A PulseAudio server of the test's own (its own folder and socket), with no microphone until the
// test connects one: the test decides every source there is.
class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool isRunning() const { return running_; }
    // Ends the server, as a crash or a restart of the sound system does; start() brings it back
    // on the same socket, without the microphones connected before.
    void stop();
    bool start();
    // What PULSE_SERVER (or a client's server setting) names it by.
    QString name() const;
    // Connects a microphone that hears silence (a null source); its module, or -1.
    int connectMicrophone(const QString& source, const QString& description);
    bool disconnect(int module);
    // pactl's answer to `arguments` on this server; empty when it failed.
    QString control(const QStringList& arguments) const;

private:
    QTemporaryDir dir_;
    QProcess server_;
    bool running_ = false;
};

// Plays a sine tone into a PulseAudio sink ("tavelo_sound" is the computer's sound,
// "tavelo_mic_feed" feeds the test microphone) in the background.
class Tone {
public:
    Tone(const QString& sink, double seconds, double amplitude, double frequency = 440);
    ~Tone();
    bool hasEnded() const;

private:
    QTemporaryDir dir_;
    QProcess player_;
};

} // namespace tavelo::test
