#include "KitTestEnvironment.h"

#include "kit/DesktopAppearance.h"
#include "kit/Theme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace tavelo {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Stands in for the desktop portal's settings interface on the test session's bus. It lives on a
// thread of its own so that the synchronous read from the GUI thread can be answered.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 1;

public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(colorScheme))));
        return QDBusVariant(QVariant(0u));
    }
};

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService))
            GTEST_SKIP() << "a real desktop portal is running";
        thread_.start();
        settings_.moveToThread(&thread_);
        bus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal"));
        ASSERT_TRUE(bus_->registerObject(portalPath, &settings_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus_->registerService(portalService));
    }
    void TearDown() override
    {
        if (bus_) {
            bus_->unregisterService(portalService);
            bus_->unregisterObject(portalPath);
            bus_.reset();
            QDBusConnection::disconnectFromBus("fake-portal");
        }
        thread_.quit();
        thread_.wait();
    }

    void announce(uint scheme)
    {

        QDBusMessage signal
            = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant(scheme)));
        ASSERT_TRUE(bus_->send(signal));
    }

    QThread thread_;
    FakePortalSettings settings_;
    std::unique_ptr<QDBusConnection> bus_;
};

TEST_F(PortalTest, ReadsTheColorSchemeFromThePortal)
{
    settings_.colorScheme = 1;
    EXPECT_EQ(portalAppearance(2000), Appearance::dark);
    EXPECT_EQ(desktopAppearance(), Appearance::dark);
    settings_.colorScheme = 2;
    EXPECT_EQ(portalAppearance(2000), Appearance::light);
    settings_.colorScheme = 0;
    EXPECT_EQ(portalAppearance(2000), std::nullopt);
}

TEST_F(PortalTest, ThemeFollowsTheDesktopsLaterChanges)
{
    Theme& theme = Theme::shared();
    const QString savedMode = theme.storedMode();
    theme.setStoredMode(QStringLiteral("system"));
    theme.setSystemAppearance(Appearance::light);

    announce(1);
    EXPECT_TRUE(test::waitUntil([&] { return theme.isDark() == true; }, 3000));
    announce(2);
    EXPECT_TRUE(test::waitUntil([&] { return theme.isDark() == false; }, 3000));

    // A forced mode ignores the desktop but remembers it.
    theme.setStoredMode(QStringLiteral("light"));
    announce(1);
    EXPECT_TRUE(test::waitUntil([&] { return theme.systemAppearance() == Appearance::dark; }, 3000));
    EXPECT_FALSE(theme.isDark());

    theme.setSystemAppearance(Appearance::light);
    theme.setStoredMode(savedMode);
}

} // namespace
} // namespace tavelo

#include "PortalTest.moc"
