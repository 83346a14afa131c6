#include "app/SystemCaptureProbe.h"
#include "support/WithoutFileOverride.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        bool expected;
    } cases[] = {
        { "x11", {}, QStringLiteral("x11"), false, true },
        { "no session type, no Wayland", {}, QString(), false, true },
        { "Wayland session (through XWayland)", {}, QStringLiteral("wayland"), true, false },
        { "Wayland display without a session type", {}, QString(), true, false },
        { "no such display", QStringLiteral(":65000"), QStringLiteral("x11"), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemCaptureProbe::Settings settings;
        settings.x11Display = c.display;
        settings.sessionType = c.session;
        settings.waylandDisplay = c.wayland;
        SystemCaptureProbe probe(settings);
        EXPECT_EQ(probe.readPermissions().screen, c.expected);
        EXPECT_EQ(probe.listWindows().listed, c.expected);
    }
}
