/*
 * Runs the D-Bus idle inhibitor against a screen saver that the test itself registers on the
 * session bus. The inhibitor's calls arrive through the event loop, so the tests spin until the
 * fake has noted them and then compare its list. The last test does without the fake.
 */
#include "autodemo/IdleInhibitor.h"

#include "support/AwaitTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>

#include <gtest/gtest.h>

namespace tavelo {
namespace {

// A screen saver on the test's own session bus that records what it is asked.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        calls.append("Inhibit " + application + ": " + reason);
        // A fixed cookie, so that the tests can expect "UnInhibit 7".
        return 7;
    }
    void UnInhibit(uint cookie) { calls.append("UnInhibit " + QString::number(cookie)); }
};

class IdleInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus_ = QDBusConnection::sessionBus();
        if (!bus_.isConnected()) GTEST_SKIP() << "no session bus";
        // The object is registered before the service name, so a caller that finds the name also
        // finds the object behind it.
        ASSERT_TRUE(
            bus_.registerObject("/org/freedesktop/ScreenSaver", &saver_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus_.registerService("org.freedesktop.ScreenSaver"));
    }
    void TearDown() override
    {
        // TearDown runs even after SetUp has skipped the test, when nothing was registered.
        if (!bus_.isConnected()) return;
        bus_.unregisterService("org.freedesktop.ScreenSaver");
        bus_.unregisterObject("/org/freedesktop/ScreenSaver");
    }

    QDBusConnection bus_ = QDBusConnection::sessionBus();
    FakeScreenSaver saver_;
};

TEST_F(IdleInhibitorTest, AHoldInhibitsTheScreenSaverUntilReleased)
{
    DBusIdleInhibitor inhibitor;
    auto hold = inhibitor.hold("Recording an auto demo");
    ASSERT_TRUE(test::spinUntil([&] { return saver_.calls.size() == 1; }));
    // Let the answer (the cookie) reach the hold.
    test::spinUntil([] { return false; }, 200);
    hold.reset();
    ASSERT_TRUE(test::spinUntil([&] { return saver_.calls.size() == 2; }));
    EXPECT_EQ(saver_.calls,
        QStringList({ "Inhibit " + QCoreApplication::applicationName() + ": Recording an auto demo",
            "UnInhibit 7" }));
}

TEST_F(IdleInhibitorTest, AHoldReleasedBeforeTheAnswerStillUninhibits)
{
    DBusIdleInhibitor inhibitor;
    // Released before the event loop runs again, so the cookie cannot have been delivered yet. The
    // release has to be remembered until the answer comes.
    inhibitor.hold("Recording an auto demo").reset();
    ASSERT_TRUE(test::spinUntil([&] { return saver_.calls.size() == 2; }));
    EXPECT_EQ(saver_.calls.last(), "UnInhibit 7");
}

// Uses no fixture, so the fake is not on the bus; reaching the end without a crash or a hang is
// the whole check.
TEST(IdleInhibitorWithoutServiceTest, NothingAnswersAndNothingBreaks)
{
    DBusIdleInhibitor inhibitor;
    auto hold = inhibitor.hold("Recording an auto demo");
    test::spinUntil([] { return false; }, 200);
    hold.reset();
    test::spinUntil([] { return false; }, 100);
    SUCCEED();
}

} // namespace
} // namespace tavelo

#include "IdleInhibitorTest.moc"
