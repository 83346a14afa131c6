/*
 * Gives the capture tests real X11 windows, simulated pointer input, and throwaway X and sound
 * servers. Each window object and each RandR or geometry query opens its own xcb connection, while
 * the XTest functions share one Xlib connection. Window calls end in a round trip, so the server
 * has handled their requests when they return. The server classes start a child process, poll
 * until it answers and end it in their destructors; a failed start shows in their state, not as an
 * exception. Their files live in temporary folders that the objects own.
 */
#include "capture/X11TestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavelo::test {

struct HelperWindow::Connection {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
};

namespace {

// Packs a colour as 0xRRGGBB, so (255, 128, 0) gives 0xFF8000. This relies on the root visual
// having eight bits per channel with red highest; alpha is dropped.
std::uint32_t pixelOf(const QColor& colour)
{
    return (std::uint32_t(colour.red()) << 16) | (std::uint32_t(colour.green()) << 8)
        | std::uint32_t(colour.blue());
}

Display* xtestDisplay()
{
    // Opened from $DISPLAY on the first call and kept for the rest of the process, so changing
    // $DISPLAY afterwards does not move the pointer functions to another server.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

HelperWindow::HelperWindow(const QRect& rect, const QColor& colour, const QString& display, bool managed)
    : connection_(std::make_unique<Connection>())
{
    const QByteArray name = display.toLocal8Bit();
    // A null name makes xcb use $DISPLAY, which is how the default empty `display` is served.
    connection_->c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    connection_->screen = xcb_setup_roots_iterator(xcb_get_setup(connection_->c)).data;
    xcb_connection_t* c = connection_->c;
    window_ = xcb_generate_id(c);
    // The server reads values in ascending order of their mask bits: back pixel first, then
    // override-redirect. Swapping the entries would swap their meaning.
    const std::uint32_t values[] = { pixelOf(colour), managed ? 0u : 1u };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_->screen->root, std::int16_t(rect.x()),
        std::int16_t(rect.y()), std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, connection_->screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window_);
    sync();
    // A managed window is shown once the window manager has framed it.
    for (int i = 0; i < 100; ++i) {
        // The reply is null when the request fails, which counts as not viewable yet. A hundred
        // tries with 10 ms pauses bound the wait to roughly a second, after which the constructor
        // returns with the window in whatever state it has.
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window_), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

HelperWindow::~HelperWindow()
{
    xcb_destroy_window(connection_->c, window_);
    // Waits for the destruction to be processed, so the window is gone from the screen when the
    // destructor returns.
    sync();
    xcb_disconnect(connection_->c);
}

void HelperWindow::sync()
{
    // Asking for the input focus is a cheap request that has a reply. The server handles one
    // client's requests in order, so when the reply arrives everything sent earlier on this
    // connection has been processed. The reply's content is not needed.
    std::free(xcb_get_input_focus_reply(connection_->c, xcb_get_input_focus(connection_->c), nullptr));
}

void HelperWindow::addPanel(const QRect& rect, const QColor& colour)
{
    xcb_connection_t* c = connection_->c;
    const xcb_window_t panel = xcb_generate_id(c);
    const std::uint32_t values[] = { pixelOf(colour) };
    // The parent is `window_`, so the coordinates are relative to it and the panel moves with it.
    // The server destroys the panel together with its parent, which is why its id need not be
    // kept.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, window_, std::int16_t(rect.x()), std::int16_t(rect.y()),
        std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        connection_->screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(c, panel);
    sync();
}

void HelperWindow::setGeometry(const QRect& rect)
{
    // Values follow the mask's bit order: x, y, width, height. A negative position survives the
    // unsigned cast because the server takes the low 16 bits as signed: -10 is sent as 0xFFFFFFF6
    // and read back as -10.
    const std::uint32_t values[] = { std::uint32_t(rect.x()), std::uint32_t(rect.y()),
        std::uint32_t(rect.width()), std::uint32_t(rect.height()) };
    xcb_configure_window(connection_->c, window_,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values);
    // For a managed window the server hands the request to the window manager, so this round trip
    // does not prove that the new geometry is in effect.
    sync();
}

void HelperWindow::raise()
{
    const std::uint32_t values[] = { XCB_STACK_MODE_ABOVE };
    // With no sibling in the mask, "above" means the top of the whole stack.
    xcb_configure_window(connection_->c, window_, XCB_CONFIG_WINDOW_STACK_MODE, values);
    sync();
}

SlowPaintWindow::SlowPaintWindow(
    const QRect& rect, const QColor& colour, bool managed, const QString& display)
    : size_(rect.size())
{
    const QByteArray name = display.toLocal8Bit();
    c_ = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    // With no background the server leaves the old pixels in place when the window is exposed, so
    // nothing of `colour` shows before paint() runs.
    const std::uint32_t values[] = { XCB_BACK_PIXMAP_NONE, managed ? 0u : 1u };
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, std::int16_t(rect.x()),
        std::int16_t(rect.y()), std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT,
        values);
    gc_ = xcb_generate_id(c_);
    // The fill colour lives in the graphics context, so every paint() uses the colour given here.
    const std::uint32_t foreground[] = { pixelOf(colour) };
    xcb_create_gc(c_, gc_, window_, XCB_GC_FOREGROUND, foreground);
    xcb_map_window(c_, window_);
    sync();
    for (int i = 0; i < 100; ++i) {
        auto* attributes
            = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Painting waits until after the loop because the server does not keep what is drawn into an
    // unmapped window.
    paint();
}

// Looks up any window by id over a fresh connection to $DISPLAY. Gives no value when the server
// rejects either request, as it does for a window that no longer exists.
std::optional<QRect> SlowPaintWindow::rootRect(std::uint32_t window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    // The geometry's own x and y are relative to the parent, which is the frame for a window that
    // a window manager has reparented. Translating the window's origin gives root coordinates
    // instead: at (4, 24) inside a frame at (100, 100) it yields (104, 124).
    auto* translated
        = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    std::optional<QRect> rect;
    if (geometry && translated)
        rect = QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(translated);
    xcb_disconnect(c);
    return rect;
}

SlowPaintWindow::~SlowPaintWindow()
{
    xcb_free_gc(c_, gc_);
    xcb_destroy_window(c_, window_);
    sync();
    xcb_disconnect(c_);
}

void SlowPaintWindow::paint()
{
    // Covers the size requested at construction. Exposure events are not read, so an exposed area
    // stays unpainted until the test calls this again.
    const xcb_rectangle_t all { 0, 0, std::uint16_t(size_.width()), std::uint16_t(size_.height()) };
    xcb_poly_fill_rectangle(c_, window_, gc_, 1, &all);
    sync();
}

void SlowPaintWindow::sync()
{
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void movePointer(const QPoint& root)
{
    // Screen -1 stands for the screen the pointer is already on; the coordinates are absolute.
    XTestFakeMotionEvent(xtestDisplay(), -1, root.x(), root.y(), CurrentTime);
    // Sends the event and waits until the server has processed it, so a query made afterwards sees
    // the new position. False keeps queued events.
    XSync(xtestDisplay(), False);
}

void setLeftButton(bool down)
{
    // Button 1 is the logical primary button. It stays down until a matching call with false, so a
    // test must pair the two.
    XTestFakeButtonEvent(xtestDisplay(), 1, down ? True : False, CurrentTime);
    XSync(xtestDisplay(), False);
}

void clickAt(const QPoint& root, double holdSeconds)
{
    movePointer(root);
    setLeftButton(true);
    // Holds by running the event loop rather than sleeping, so timers in this process can poll the
    // button while it is down. The default 0.06 s spans about seven polls of 8 ms.
    runFor(holdSeconds);
    setLeftButton(false);
}

void runFor(double seconds)
{
    QEventLoop loop;
    // The time is cut to whole milliseconds: 0.0125 s waits 12 ms.
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

bool setScreenSize(const QString& display, const QSize& size)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for, and the object still needs the disconnect below.
    bool ok = !xcb_connection_has_error(c);
    if (ok) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr);
        ok = resources != nullptr;
        if (ok) {
            // Points into `resources`, which must therefore stay allocated until the loop is done.
            const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources);
            // No mode and no outputs switches a CRTC off. The server refuses a screen size that an
            // active CRTC would not fit into, so this has to come before the resize.
            for (int i = 0; i < resources->num_crtcs; ++i)
                std::free(xcb_randr_set_crtc_config_reply(c,
                    xcb_randr_set_crtc_config(c, crtcs[i], XCB_CURRENT_TIME, resources->config_timestamp, 0,
                        0, XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
                    nullptr));
            std::free(resources);
            // The checked variant lets the request's error be collected here; null means success.
            // The physical size in millimetres is a quarter of the pixels, so 1920 pixels become
            // 480 mm, about 100 dpi.
            xcb_generic_error_t* error = xcb_request_check(c,
                xcb_randr_set_screen_size_checked(c, root, std::uint16_t(size.width()),
                    std::uint16_t(size.height()), std::uint32_t(size.width() / 4),
                    std::uint32_t(size.height() / 4)));
            ok = error == nullptr;
            std::free(error);
        }
    }
    xcb_disconnect(c);
    return ok;
}

PrivateXServer::PrivateXServer(QSize size)
{
    // The server reports the display number it picked through this file, so no number has to be
    // chosen here and parallel tests do not collide.
    const QString fdFile = dir_.filePath("display");
    const int fd = ::open(QFile::encodeName(fdFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Makes the file descriptor 3 in the child, the one `-displayfd 3` names below.
    posix_spawn_file_actions_adddup2(&actions, fd, 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()).toLatin1();
    // The server dies with the test program (setpriv execs Xvfb in its place), also when the program
    // is killed or a sanitizer ends it: left over, it would hold ctest's output open and stall it.
    const char* argv[] = { "setpriv", "--pdeathsig", "KILL", "--", "Xvfb", "-displayfd", "3", "-noreset",
        "-nolisten", "tcp", "-screen", "0", screen.constData(), nullptr };
    pid_t pid = 0;
    // When the spawn fails `pid_` stays 0, so the wait is skipped, isRunning() is false and the
    // name stays empty.
    if (posix_spawnp(&pid, "setpriv", &actions, nullptr, const_cast<char**>(argv), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
        // The file is empty until the server accepts connections, then holds its number: "5" makes
        // the name ":5". The wait lasts about five seconds at most (200 times 25 ms).
        QFile file(fdFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray number = file.readAll().trimmed();
            if (!number.isEmpty()) {
                name_ = QStringLiteral(":") + QString::fromLatin1(number);
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

PrivateXServer::~PrivateXServer()
{
    kill();
}

void PrivateXServer::pause()
{
    // A stopped server keeps its connections open but answers nothing, so clients waiting for a
    // reply hang until resume().
    if (pid_ > 0) ::kill(pid_t(pid_), SIGSTOP);
}

void PrivateXServer::resume()
{
    if (pid_ > 0) ::kill(pid_t(pid_), SIGCONT);
}

void PrivateXServer::kill()
{
    // Makes a second call harmless, such as the destructor's after a test has killed the server
    // itself.
    if (pid_ <= 0) return;
    ::kill(pid_t(pid_), SIGCONT);
    ::kill(pid_t(pid_), SIGKILL);
    ::waitpid(pid_t(pid_), nullptr, 0);
    // Cleared after the process is reaped, because its pid may then be given to another process.
    pid_ = 0;
}

PrivateSoundServer::PrivateSoundServer()
{
    const QString runtime = dir_.filePath(QStringLiteral("run"));
    const QString home = dir_.filePath(QStringLiteral("home"));
    QDir().mkpath(runtime);
    QDir().mkpath(home);
    // A runtime folder is expected to be accessible to its owner alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile script(dir_.filePath(QStringLiteral("server.pa")));
    if (!script.open(QIODevice::WriteOnly)) return;
    // With `-n` the server skips its default script, so these two modules are all it loads. The
    // socket path must match the one name() builds.
    script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                "load-module module-null-sink sink_name=private_output\n")
                     .arg(QDir(runtime).filePath(QStringLiteral("native")))
                     .toUtf8());
    script.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Redirecting both folders keeps the user's own sound configuration and running server out of
    // the test.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    server_.setProcessEnvironment(environment);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.setStandardErrorFile(QProcess::nullDevice());
    start();
}

PrivateSoundServer::~PrivateSoundServer()
{
    stop();
}

bool PrivateSoundServer::start()
{
    // A repeated call does not start a second server.
    if (running_) return true;
    // Killed with the test program (setpriv execs the server in its place).
    server_.start(QStringLiteral("setpriv"),
        { QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"),
            QStringLiteral("pulseaudio"), QStringLiteral("-n"), QStringLiteral("-F"),
            dir_.filePath(QStringLiteral("server.pa")), QStringLiteral("--daemonize=no"),
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no") });
    if (!server_.waitForStarted()) return false;
    for (int i = 0; i < 200 && server_.state() == QProcess::Running; ++i) {
        // A started process may not listen yet, so an answer to `info` is the sign of readiness.
        // The loop ends early if the process exits.
        if (!control({ QStringLiteral("info") }).isEmpty()) {
            running_ = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

void PrivateSoundServer::stop()
{
    running_ = false;
    // Asks the process rather than `running_`, so a server that started but never answered is
    // ended too.
    if (server_.state() == QProcess::NotRunning) return;
    server_.kill();
    // The process must have ended before start() can use `server_` again.
    server_.waitForFinished();
}

QString PrivateSoundServer::name() const
{
    return QStringLiteral("unix:")
        + QDir(dir_.filePath(QStringLiteral("run"))).filePath(QStringLiteral("native"));
}

QString PrivateSoundServer::control(const QStringList& arguments) const
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), QStringList { QStringLiteral("--server=") + name() } + arguments);
    if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return {};
    const QString answer = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    // Some commands succeed without printing anything. "ok" stands in for that, keeping an empty
    // result for failures; disconnect() depends on this.
    return answer.isEmpty() ? QStringLiteral("ok") : answer;
}

int PrivateSoundServer::connectMicrophone(const QString& source, const QString& description)
{
    bool number = false;
    // On success pactl prints the new module's index, so "23" gives 23. A failure returns empty
    // text, which does not parse and becomes -1. The quotes keep a description with spaces in one
    // piece.
    const int module = control(
        { QStringLiteral("load-module"), QStringLiteral("module-null-source"),
            QStringLiteral("source_name=") + source, QStringLiteral("description=\"%1\"").arg(description) })
                           .toInt(&number);
    return number ? module : -1;
}

bool PrivateSoundServer::disconnect(int module)
{
    return !control({ QStringLiteral("unload-module"), QString::number(module) }).isEmpty();
}

Tone::Tone(const QString& sink, double seconds, double amplitude, double frequency)
{
    const int rate = 48000;
    const int frames = int(seconds * rate);
    QByteArray pcm;
    pcm.reserve(frames * 2);
    for (int i = 0; i < frames; ++i) {
        // `amplitude` is a share of full scale and must stay within -1 to 1: 0.5 peaks at about
        // 16384, while more than 1 would not fit 16 bits.
        const auto value = qint16(std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / rate)));
        // WAV samples are little-endian, low byte first.
        pcm.append(char(value & 0xff));
        pcm.append(char((value >> 8) & 0xff));
    }
    QFile wav(dir_.filePath("tone.wav"));
    wav.open(QIODevice::WriteOnly);
    QDataStream out(&wav);
    // QDataStream writes big-endian by default, which would garble every header field.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // Counts all bytes after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // header, then the samples. Two seconds are 96000 frames or 192000 bytes, so 192036 is
    // written.
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    // Format chunk: its length, PCM, one channel, frames per second, bytes per second, bytes per
    // frame, bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(pcm.size());
    out.writeRawData(pcm.constData(), int(pcm.size()));
    // Flushes the file before the player opens it.
    wav.close();
    player_.start(QStringLiteral("paplay"), { QStringLiteral("-d"), sink, wav.fileName() });
    player_.waitForStarted();
}

Tone::~Tone()
{
    // Ends a player still at work before the folder with its file is removed.
    if (player_.state() != QProcess::NotRunning) {
        player_.kill();
        player_.waitForFinished();
    }
}

bool Tone::hasEnded() const
{
    // Also true when the player failed to start, so it does not prove that the tone was heard.
    return player_.state() == QProcess::NotRunning;
}

} // namespace tavelo::test
