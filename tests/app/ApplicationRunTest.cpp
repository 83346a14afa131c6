#include "BuildPaths.h"
#include "capture/X11TestSupport.h"
#include "media/MovieWriter.h"
#include "project/Project.h"
#include "project/RecordingMeta.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macros that clash with names of other headers.
#undef Bool
#undef None
#undef Status

#include <optional>

namespace tavelo::test {
namespace {

// The recording's picture: a window on a vivid magenta desktop, a colour the
// application itself never paints, so the test finds the recording on screen
// the way a person would.
bool isRecordingColour(QRgb pixel)
{
    return qRed(pixel) > 190 && qGreen(pixel) < 80 && qBlue(pixel) > 140;
}

bool writeRecording(const QString& folder)
{
    constexpr int width = 640, height = 360, rate = 30;
    constexpr double seconds = 2;
    QDir().mkpath(folder);
    MovieSettings settings;
    settings.path = QDir(folder).filePath(QStringLiteral("screen.mov"));
    settings.width = width;
    settings.height = height;
    settings.frameRate = rate;
    settings.container = MovieContainer::mov;
    MovieWriter writer;
    if (!writer.open(settings)) return false;
    for (int i = 0; i < int(seconds * rate); ++i) {
        QImage frame(width, height, QImage::Format_RGB32);
        frame.fill(QColor(236, 32, 190));
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(250, 250, 250));
        painter.drawRoundedRect(QRectF(80, 50, 480, 260), 12, 12);
        painter.setBrush(QColor(60, 60, 70));
        painter.drawRoundedRect(QRectF(110, 90 + i, 260, 22), 6, 6);
        painter.end();
        if (!writer.writeVideo(frame, double(i) / rate)) return false;
    }
    if (!writer.finish()) return false;

    RecordingMeta meta;
    meta.pixelWidth = width;
    meta.pixelHeight = height;
    meta.duration = seconds;
    meta.createdAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
    QString error;
    return saveRecordingMeta(folder, meta, &error);
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// What part of the root window a picture of the screen covers.
QImage grabScreen(const QRect& area)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(), unsigned(area.width()),
        unsigned(area.height()), AllPlanes, ZPixmap);
    QImage result;
    if (image && image->bits_per_pixel == 32) {
        result = QImage(area.size(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                result.setPixel(x, y, QRgb(XGetPixel(image, x, y)) | 0xFF000000u);
    }
    if (image) XDestroyImage(image);
    XCloseDisplay(display);
    return result;
}

// The bounding box of the recording's colour in `shot`.
QRect recordingArea(const QImage& shot)
{
    QRect box;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if (isRecordingColour(shot.pixel(x, y))) box |= QRect(x, y, 2, 2);
    return box;
}

void saveShot(const QImage& image, const QString& name)
{
    const QString root = qEnvironmentVariable("TAVELO_ARTIFACTS_DIR");
    if (root.isEmpty()) return;
    const QString folder = QDir(root).filePath(QStringLiteral("app"));
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// The window is on the screen (mapped: not minimised, not hidden).
bool isShown(const QString& window)
{
    return run(QStringLiteral("xwininfo"), { "-id", window }).contains(QStringLiteral("IsViewable"));
}

// Waits for `done` while real time passes, up to `seconds`.
bool waitFor(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QThread::msleep(100);
    }
    return true;
}

// Starts the built application as a person would (its own process, its own home
// folder with a recording in the library), opens the recording by clicking its
// card and keeps a picture of the home window and of the editor.
TEST(ApplicationRunTest, StartsOpensARecordingFromTheLibraryAndQuits)
{
    QTemporaryDir home;
    const QString recording
        = QDir(home.path()).filePath(QStringLiteral("Videos/Tavelo/Recording 2026-03-04 09.30.00"));
    ASSERT_TRUE(writeRecording(recording));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess app;
    const auto stop = qScopeGuard([&] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    });
    // The size of a window of the display, or nothing once it is gone.
    const auto sizeOf = [](const QString& window) -> std::optional<QSize> {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return std::nullopt;
        XWindowAttributes attributes;
        const bool known = XGetWindowAttributes(display, Window(window.toULong()), &attributes);
        XCloseDisplay(display);
        if (!known) return std::nullopt;
        return QSize(attributes.width, attributes.height);
    };
    // Starts the application and finds its main window, by the process, the title and a size no
    // smaller than the main window's least: in a full run on two busy cores, the search once gave
    // first another window of the application under the same title (300 × 241, a popup's size).
    const auto start = [&] {
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(TAVELO_APPLICATION), {});
        QString found;
        if (!app.waitForStarted(10000)) return found;
        waitFor(
            [&] {
                const QStringList windows = run(QStringLiteral("xdotool"),
                    { "search", "--onlyvisible", "--pid", QString::number(app.processId()), "--name",
                        "^Tavelo$" })
                                                .split('\n', Qt::SkipEmptyParts);
                for (const QString& window : windows) {
                    const std::optional<QSize> size = sizeOf(window);
                    if (size && size->width() >= 1120 && size->height() >= 720) {
                        found = window;
                        return true;
                    }
                }
                return app.state() == QProcess::NotRunning;
            },
            60);
        return found;
    };
    QString window = start();
    ASSERT_FALSE(window.isEmpty()) << "the application showed no window";

    // The switcher's name and icon.
    const QString windowClass = run(QStringLiteral("xprop"), { "-id", window, "WM_CLASS" });
    EXPECT_TRUE(windowClass.contains("\"tavelo\", \"Tavelo\"")) << windowClass.toStdString();
    const QString icon = run(QStringLiteral("xprop"), { "-id", window, "-notype", "_NET_WM_ICON" });
    EXPECT_TRUE(icon.contains("Icon (")) << icon.left(200).toStdString();

    // Where the window's content is on the screen (inside the window manager's frame).
    const auto geometry = [&] {
        QRect rect;
        Display* display = XOpenDisplay(nullptr);
        if (!display) return rect;
        XWindowAttributes attributes;
        int x = 0, y = 0;
        Window child = 0;
        const Window id = Window(window.toULong());
        if (XGetWindowAttributes(display, id, &attributes)
            && XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            rect = QRect(x, y, attributes.width, attributes.height);
        XCloseDisplay(display);
        return rect;
    };

    // The first start opens large enough for the whole set-up column (the screen is 1920 × 1080);
    // then the window is put where the pictures want it, and the next start finds it there.
    const QRect opened = geometry();
    EXPECT_GE(opened.width(), 1280);
    EXPECT_GE(opened.height(), 860);
    run(QStringLiteral("xdotool"), { "windowmove", "--sync", window, "0", "0" });
    run(QStringLiteral("xdotool"), { "windowsize", "--sync", window, "1280", "820" });
    run(QStringLiteral("xdotool"), { "windowactivate", "--sync", window });

    // The home window with the recording's card: its thumbnail shows the
    // recording's colours.
    QRect frame;
    QImage homeShot;
    QRect thumbnail;
    ASSERT_TRUE(waitFor(
        [&] {
            frame = geometry();
            homeShot = grabScreen(frame);
            thumbnail = recordingArea(homeShot);
            return thumbnail.width() > 40;
        },
        60))
        << "the library never showed the recording";
    QThread::msleep(500);
    homeShot = grabScreen(frame);
    saveShot(homeShot, QStringLiteral("application-home"));
    EXPECT_GE(frame.width(), 1120);
    EXPECT_GE(frame.height(), 720);

    // A click on the card opens the editor, whose preview shows the recording
    // much larger.
    clickAt(frame.topLeft() + thumbnail.center());
    QImage editor;
    ASSERT_TRUE(waitFor(
        [&] {
            editor = grabScreen(geometry());
            return recordingArea(editor).width() > thumbnail.width() * 2;
        },
        60))
        << "the editor never showed the recording";
    QThread::msleep(800);
    editor = grabScreen(geometry());
    saveShot(editor, QStringLiteral("application-editor"));

    // A second start over the same library brings the running window to the front (here from
    // the task bar) and ends; there is still one window.
    run(QStringLiteral("xdotool"), { "windowminimize", "--sync", window });
    ASSERT_TRUE(waitFor([&] { return !isShown(window); }, 10));
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(TAVELO_APPLICATION), {});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return isShown(window); }, 10)) << "the running window did not come back";
    EXPECT_EQ(run(QStringLiteral("xdotool"), { "search", "--onlyvisible", "--name", "^Tavelo$" })
                  .split('\n', Qt::SkipEmptyParts)
                  .size(),
        1);

    // Ctrl+Q quits; the open project's settings are saved on the way out.
    run(QStringLiteral("xdotool"), { "windowactivate", "--sync", window });
    run(QStringLiteral("xdotool"), { "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(app.waitForFinished(30000)) << "Ctrl+Q did not quit";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(QDir(recording).filePath(QStringLiteral("edit.json"))));

    // The next start opens the window at the size it was left at.
    window = start();
    ASSERT_FALSE(window.isEmpty()) << "the application showed no window the second time";
    EXPECT_EQ(geometry().size(), QSize(1280, 820));

    // The session ending it (log-out: SIGTERM) ends it as Quit does, not where it stands.
    QFile::remove(QDir(recording).filePath(QStringLiteral("edit.json")));
    QRect card;
    ASSERT_TRUE(waitFor(
        [&] {
            card = recordingArea(grabScreen(geometry()));
            return card.width() > 40;
        },
        60));
    clickAt(geometry().topLeft() + card.center());
    ASSERT_TRUE(waitFor([&] { return recordingArea(grabScreen(geometry())).width() > card.width() * 2; }, 60))
        << "the editor never showed the recording";
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000)) << "SIGTERM did not end it";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(QDir(recording).filePath(QStringLiteral("edit.json"))));
}

} // namespace
} // namespace tavelo::test
