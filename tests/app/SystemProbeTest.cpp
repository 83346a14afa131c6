#include "app/SystemCaptureProbe.h"
#include "app/SystemDeviceWatch.h"
#include "capture/CaptureTestSupport.h"
#include "capture/SoundServer.h"
#include "capture/X11TestSupport.h"
#include "support/AwaitTask.h"
#include "support/TempHome.h"
#include "support/WithoutFileOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// libpulse narrows the process's umask only for a moment. While `holdNarrowedUmask` is set, a
// narrowing to 077 is held until the test lets it go, so that the files it makes meanwhile surely
// show it.
std::mutex umaskLock;
std::condition_variable umaskChanged;
bool holdNarrowedUmask = false; // guarded by umaskLock
bool umaskHeld = false; // guarded by umaskLock

bool narrowedUmaskIsHeld()
{
    std::lock_guard guard(umaskLock);
    return umaskHeld;
}

void holdNarrowedUmasks(bool hold)
{
    {
        std::lock_guard guard(umaskLock);
        holdNarrowedUmask = hold;
    }
    umaskChanged.notify_all();
}

} // namespace

// Stands in for the C library's umask in this program (the linker exports it to the libraries).
extern "C" mode_t umask(mode_t mask)
{
    static const auto system = reinterpret_cast<mode_t (*)(mode_t)>(dlsym(RTLD_NEXT, "umask"));
    const mode_t old = system(mask);
    if ((mask & 077) == 077 && (old & 077) != 077) {
        std::unique_lock guard(umaskLock);
        if (holdNarrowedUmask) {
            umaskHeld = true;
            umaskChanged.wait(guard, [] { return !holdNarrowedUmask; });
        }
    }
    return old;
}

using namespace tavelo;
using namespace tavelo::test;

namespace {

SystemCaptureProbe::Settings x11Session()
{
    SystemCaptureProbe::Settings settings;
    settings.sessionType = QStringLiteral("x11");
    settings.waylandDisplay = false;
    return settings;
}

void makeNode(const QDir& folder, const QString& name, QFile::Permissions permissions)
{
    QFile node(folder.filePath(name));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    ASSERT_TRUE(node.setPermissions(permissions));
}

} // namespace

TEST(SystemCaptureProbe, MicrophonesAreTheSoundServersSourcesWithoutMonitors)
{
    // The test session's sound server: a remapped "microphone" and two outputs with monitors.
    SystemCaptureProbe probe(x11Session());
    const DeviceLists lists = probe.readDevices();
    ASSERT_FALSE(lists.microphones.empty());
    for (const DeviceOption& source : lists.microphones)
        EXPECT_FALSE(source.id.endsWith(QStringLiteral(".monitor"))) << source.id.toStdString();
    const auto mic = std::find_if(lists.microphones.begin(), lists.microphones.end(),
        [](const DeviceOption& d) { return d.id == QStringLiteral("tavelo_mic"); });
    ASSERT_NE(mic, lists.microphones.end());
    EXPECT_EQ(mic->name, QStringLiteral("Test_microphone"));
    EXPECT_EQ(lists.defaultMicrophone, QStringLiteral("tavelo_mic"));
    EXPECT_EQ(probe.readPermissions().microphone, AuthorizationStatus::authorized);

    SystemCaptureProbe::Settings silent = x11Session();
    silent.pulseServer = QStringLiteral("unix:/nonexistent/pulse/native");
    SystemCaptureProbe without(silent);
    EXPECT_TRUE(without.readDevices().microphones.empty());
    EXPECT_TRUE(without.readDevices().defaultMicrophone.isEmpty());
    EXPECT_EQ(without.readPermissions().microphone, AuthorizationStatus::denied);
}

TEST(SystemCaptureProbe, CameraIsDeniedOnlyWhenNodesExistAndNoneMayBeOpened)
{
    const struct {
        const char* name;
        std::vector<std::pair<const char*, QFile::Permissions>> nodes;
        AuthorizationStatus expected;
    } cases[] = {
        { "no camera at all", {}, AuthorizationStatus::authorized },
        { "a node the user may open", { { "video0", QFile::ReadOwner | QFile::WriteOwner } },
            AuthorizationStatus::authorized },
        { "a node without rights", { { "video0", {} } }, AuthorizationStatus::denied },
        { "one of two may be opened",
            { { "video0", {} }, { "video1", QFile::ReadOwner | QFile::WriteOwner } },
            AuthorizationStatus::authorized },
        { "other names are no cameras", { { "videodev", {} }, { "video-x", {} } },
            AuthorizationStatus::authorized },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        for (const auto& [name, permissions] : c.nodes)
            makeNode(QDir(folder.path()), QString::fromLatin1(name), permissions);
        SystemCaptureProbe::Settings settings = x11Session();
        settings.deviceFolder = folder.path();
        SystemCaptureProbe probe(settings);
        const ScopedWithoutFileOverride asUser;
        EXPECT_EQ(probe.readPermissions().camera, c.expected);
        // Files that are no V4L2 devices never count as cameras.
        EXPECT_TRUE(probe.readDevices().cameras.empty());
        EXPECT_TRUE(probe.readDevices().defaultCamera.isEmpty());
    }
}

TEST(SystemCaptureProbe, ScreenNeedsAnX11SessionWhoseDisplayAnswers)
{
    const struct {
        const char* name;
        QString display;
        QString session;
        bool wayland;
        bool portal; // the session bus offers the ScreenCast portal
        bool screen;
        bool listed;
    } cases[] = {
        { "x11", {}, QStringLiteral("x11"), false, false, true, true },
        { "no session type, no Wayland", {}, QString(), false, false, true, true },
        { "Wayland session (through XWayland)", {}, QStringLiteral("wayland"), true, false, false, false },
        { "Wayland display without a session type", {}, QString(), true, false, false, false },
        { "Wayland session with the portal", {}, QStringLiteral("wayland"), true, true, true, false },
        { "no such display", QStringLiteral(":65000"), QStringLiteral("x11"), false, true, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemCaptureProbe::Settings settings;
        settings.x11Display = c.display;
        settings.sessionType = c.session;
        settings.waylandDisplay = c.wayland;
        settings.screenCastOffered = [portal = c.portal] { return portal; };
        SystemCaptureProbe probe(settings);
        EXPECT_EQ(probe.readPermissions().screen, c.screen);
        EXPECT_EQ(probe.listWindows().listed, c.listed);
    }
}

// Fault: the device lists were read only at start and when the application became active, so a
// microphone or camera connected or removed while it ran went unnoticed.
TEST(SystemCaptureProbe, WatchTellsOfMicrophonesAndCamerasComingAndGoing)
{
    QTemporaryDir devices;
    SystemCaptureProbe::Settings settings = x11Session();
    settings.deviceFolder = devices.path();
    SystemCaptureProbe probe(settings);
    const std::unique_ptr<DeviceWatch> watch = probe.watchDevices();
    ASSERT_TRUE(watch);
    QSignalSpy changed(watch.get(), &DeviceWatch::changed);
    // Once connected to the sound server, the watch says so (the lists may have changed meanwhile).
    ASSERT_TRUE(spinUntil([&] { return !changed.isEmpty(); }));

    const QString source = QStringLiteral("tavelo_watch_%1").arg(::getpid());
    auto listed = [&] {
        const DeviceLists lists = probe.readDevices();
        return std::any_of(lists.microphones.begin(), lists.microphones.end(),
            [&](const DeviceOption& d) { return d.id == source; });
    };
    auto pactl = [](const QStringList& arguments) {
        QProcess control;
        control.start(QStringLiteral("pactl"), arguments);
        control.waitForFinished();
        return QString::fromUtf8(control.readAllStandardOutput()).trimmed();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "connected" : "connected again");
        changed.clear();
        const QString module = pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-source"),
            QStringLiteral("source_name=") + source, QStringLiteral("description=Watched") });
        ASSERT_FALSE(module.isEmpty());
        EXPECT_TRUE(spinUntil([&] { return !changed.isEmpty(); }));
        EXPECT_TRUE(listed());
        changed.clear();
        pactl({ QStringLiteral("unload-module"), module });
        EXPECT_TRUE(spinUntil([&] { return !changed.isEmpty(); }));
        EXPECT_FALSE(listed());
    }

    // A camera's node appears, and goes.
    changed.clear();
    makeNode(QDir(devices.path()), QStringLiteral("video3"), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(spinUntil([&] { return !changed.isEmpty(); }));
    changed.clear();
    QFile::remove(QDir(devices.path()).filePath(QStringLiteral("video3")));
    EXPECT_TRUE(spinUntil([&] { return !changed.isEmpty(); }));
}

// A sound server that goes away (a crash, a restart of the sound system) and comes back is told of
// both ways, and its microphones are read again.
TEST(SystemCaptureProbe, WatchTellsOfTheSoundServerGoingAndComingBack)
{
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.isRunning());
    SystemCaptureProbe::Settings settings = x11Session();
    settings.pulseServer = sound.name();
    SystemCaptureProbe probe(settings);
    const std::unique_ptr<DeviceWatch> watch = probe.watchDevices();
    QSignalSpy changed(watch.get(), &DeviceWatch::changed);
    ASSERT_TRUE(spinUntil([&] { return !changed.isEmpty(); }));

    changed.clear();
    sound.stop();
    ASSERT_TRUE(spinUntil([&] { return !changed.isEmpty(); }));
    EXPECT_TRUE(probe.readDevices().microphones.empty());

    ASSERT_TRUE(sound.start());
    ASSERT_GE(sound.connectMicrophone(QStringLiteral("back_mic"), QStringLiteral("Back")), 0);
    changed.clear();
    // Looked for again within a few seconds.
    ASSERT_TRUE(spinUntil([&] { return !changed.isEmpty(); }, SystemDeviceWatch::kReconnectMs + 5000));
    const DeviceLists lists = probe.readDevices();
    ASSERT_EQ(lists.microphones.size(), 1u);
    EXPECT_EQ(lists.microphones[0].id, QStringLiteral("back_mic"));
}

// Fault: the probe connected to the sound server without naming it, and libpulse, making sure of
// its folder, set the process's umask to 077 for a moment: files a take made meanwhile on other
// threads ("screen.mov", "meta.journal", "meta.json") came out 0600.
TEST(SystemCaptureProbe, FilesOfATakeKeepTheProcessModeWhileTheProbeReadsTheSoundServer)
{
    const mode_t processMask = ::umask(022);
    ::umask(processMask);
    const QFile::Permissions expected = [&] {
        QFile::Permissions permissions;
        const mode_t mode = 0666 & ~processMask;
        if (mode & 0400) permissions |= QFile::ReadOwner | QFile::ReadUser;
        if (mode & 0200) permissions |= QFile::WriteOwner | QFile::WriteUser;
        if (mode & 0040) permissions |= QFile::ReadGroup;
        if (mode & 0020) permissions |= QFile::WriteGroup;
        if (mode & 0004) permissions |= QFile::ReadOther;
        if (mode & 0002) permissions |= QFile::WriteOther;
        return permissions;
    }();
    // A home with its config folder, as on any desktop: libpulse keeps its cookie there, made
    // once by the first connection.
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME")));
    pinSoundServer(); // as the application does first
    holdNarrowedUmasks(true);
    std::atomic<bool> probing = true;
    std::atomic<int> rounds = 0;
    std::thread prober([&] {
        SystemCaptureProbe probe(x11Session());
        while (probing) {
            probe.readPermissions();
            probe.readDevices();
            ++rounds;
        }
    });
    // The probe has read the sound server once, or holds the umask narrowed while it does.
    ASSERT_TRUE(spinUntil([&] { return rounds > 0 || narrowedUmaskIsHeld(); }, 10000));
    RecordingCoordinator coordinator;
    const auto started = startTake(coordinator, CaptureSource::display());
    QFile::Permissions journal;
    if (!started) {
        runFor(0.3);
        journal = QFileInfo(QDir(coordinator.folder()).filePath("meta.journal")).permissions();
        runFor(0.3);
    }
    const RecordingResult result = stopTake(coordinator);
    holdNarrowedUmasks(false);
    probing = false;
    prober.join();
    ASSERT_FALSE(started) << started->message().toStdString();
    ASSERT_TRUE(result.project) << result.error.toStdString();
    const QDir folder(result.project->folder);
    EXPECT_EQ(int(journal), int(expected)) << "meta.journal";
    for (const char* name : { "screen.mov", "meta.json" })
        EXPECT_EQ(int(QFileInfo(folder.filePath(QString::fromLatin1(name))).permissions()), int(expected))
            << name;
}
