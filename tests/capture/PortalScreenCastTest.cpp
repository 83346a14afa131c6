#include "capture/PortalScreenCast.h"
#include "capture/FakeScreenCastPortal.h"
#include "capture/RecordingError.h"

#include "support/AwaitTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavelo;
using namespace tavelo::test;
using namespace std::chrono_literals;

namespace {

class PortalScreenCastTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus_ = std::make_unique<PrivateBus>(); }
    static void TearDownTestSuite() { bus_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(bus_->isUp()) << "dbus-daemon did not start";
        const QString name
            = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        portalBus_ = bus_->connect(name + QStringLiteral("-portal"));
        clientBus_ = bus_->connect(name + QStringLiteral("-client"));
        ASSERT_TRUE(portalBus_.isConnected() && clientBus_.isConnected());
    }

    TaskOutcome<std::optional<PortalScreenCast::Grant>> open(
        PortalScreenCast& cast, PortalScreenCast::Choice choice = {})
    {
        return awaitOutcome(cast.open(std::move(choice)));
    }

    static QString errorOf(const TaskOutcome<std::optional<PortalScreenCast::Grant>>& outcome)
    {
        try {
            if (outcome.error) {
                std::rethrow_exception(outcome.error);
            }
        } catch (const RecordingError& error) {
            return error.message();
        }
        return {};
    }

    static inline std::unique_ptr<PrivateBus> bus_;
    QDBusConnection portalBus_ { QString() };
    QDBusConnection clientBus_ { QString() };
};

TEST_F(PortalScreenCastTest, SharesTheChosenMonitorWithItsStreamAndAPipeWireConnection)
{
    FakeScreenCastPortal portal(portalBus_);
    PortalScreenCast cast(clientBus_);
    const auto outcome
        = open(cast, { PortalScreenCast::SourceType::monitor, PortalScreenCast::CursorMode::metadata, {} });
    ASSERT_FALSE(outcome.error) << errorOf(outcome).toStdString();
    ASSERT_TRUE(outcome.value && *outcome.value);
    const PortalScreenCast::Grant& grant = **outcome.value;

    ASSERT_EQ(grant.streams.size(), 1u);
    EXPECT_EQ(grant.streams[0],
        (PortalScreenCast::Stream {
            42, QPoint(0, 0), QSize(1280, 720), PortalScreenCast::SourceType::monitor }));
    EXPECT_FALSE(grant.restoreToken.isEmpty());
    EXPECT_EQ(portal.choosersShown, 1);
    EXPECT_TRUE(cast.isOpen());

    // What the desktop was asked for: one monitor, the pointer as data, the choice kept.
    EXPECT_EQ(portal.selectOptions.value(QStringLiteral("types")).toUInt(), 1u);
    EXPECT_EQ(portal.selectOptions.value(QStringLiteral("cursor_mode")).toUInt(), 4u);
    EXPECT_EQ(portal.selectOptions.value(QStringLiteral("persist_mode")).toUInt(), 2u);
    EXPECT_EQ(portal.selectOptions.value(QStringLiteral("multiple")).toBool(), false);
    EXPECT_FALSE(portal.selectOptions.contains(QStringLiteral("restore_token")));

    // The descriptor is the portal's connection: what one end writes, the other reads.
    ASSERT_TRUE(grant.pipeWire.isValid());
    ASSERT_EQ(::write(portal.pipeWirePeer, "pw", 2), 2);
    char read[2] = {};
    ASSERT_EQ(::recv(grant.pipeWire.fileDescriptor(), read, 2, MSG_WAITALL), 2);
    EXPECT_EQ(std::string(read, 2), "pw");

    cast.close();
    EXPECT_TRUE(spinUntil([&] { return portal.sessionClosedByClient; }));
    EXPECT_FALSE(cast.isOpen());
}

TEST_F(PortalScreenCastTest, ARestoreTokenReplaysTheChoiceWithoutTheChooser)
{
    FakeScreenCastPortal portal(portalBus_);
    QString token;
    {
        PortalScreenCast first(clientBus_);
        const auto outcome = open(
            first, { PortalScreenCast::SourceType::window, PortalScreenCast::CursorMode::metadata, {} });
        ASSERT_TRUE(outcome.value && *outcome.value) << errorOf(outcome).toStdString();
        token = (*outcome.value)->restoreToken;
        EXPECT_EQ((*outcome.value)->streams.at(0).source, PortalScreenCast::SourceType::window);
        EXPECT_EQ((*outcome.value)->streams.at(0).position, std::nullopt);
    }
    PortalScreenCast second(clientBus_);
    const auto outcome = open(
        second, { PortalScreenCast::SourceType::window, PortalScreenCast::CursorMode::metadata, token });
    ASSERT_TRUE(outcome.value && *outcome.value) << errorOf(outcome).toStdString();
    EXPECT_EQ(portal.choosersShown, 1);
    EXPECT_EQ(portal.selectOptions.value(QStringLiteral("restore_token")).toString(), token);
    // Each session's token replaces the last: the desktop may rotate it.
    EXPECT_FALSE((*outcome.value)->restoreToken.isEmpty());
}

// A second recording in the same run asks for a session of its own while the desktop may still be
// closing the first one's.
TEST_F(PortalScreenCastTest, EachSharingOfARunHasASessionOfItsOwn)
{
    FakeScreenCastPortal portal(portalBus_);
    PortalScreenCast first(clientBus_);
    ASSERT_FALSE(open(first).error);
    first.close();
    PortalScreenCast second(clientBus_);
    const auto outcome = open(second);
    ASSERT_FALSE(outcome.error) << errorOf(outcome).toStdString();
    EXPECT_TRUE(outcome.value && *outcome.value);
}

TEST_F(PortalScreenCastTest, ACancelledChooserEndsTheStartQuietly)
{
    FakeScreenCastPortal portal(portalBus_);
    portal.chooser = FakeScreenCastPortal::Chooser::cancel;
    PortalScreenCast cast(clientBus_);
    const auto outcome = open(cast);
    EXPECT_FALSE(outcome.error) << errorOf(outcome).toStdString();
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value);
    EXPECT_FALSE(cast.isOpen());
    EXPECT_TRUE(spinUntil([&] { return portal.sessionClosedByClient; }));
}

TEST_F(PortalScreenCastTest, FailuresEndTheStartWithAMessageForTheUser)
{
    using Chooser = FakeScreenCastPortal::Chooser;
    struct Case {
        const char* name;
        std::optional<Chooser> chooser; // none: no portal on the bus
        const char* unanswered; // the call the portal hangs in
        const char* unresponsive; // the request that never responds
        const char* message;
    };
    const Case cases[] = {
        { "chooser never answered", Chooser::silent, "", "", "Nothing was chosen to share within" },
        { "refused", Chooser::refuse, "", "", "did not allow Tavelo to record" },
        { "no portal", std::nullopt, "", "", "install xdg-desktop-portal" },
        // Requests that show no chooser have the short limit.
        { "no session", Chooser::share, "", "CreateSession", "did not answer within" },
        { "no sources selected", Chooser::share, "", "SelectSources", "did not answer within" },
        // A portal that does not even take the call shows no chooser either.
        { "Start not taken", Chooser::share, "Start", "", "did not answer within" },
        { "no PipeWire connection", Chooser::share, "OpenPipeWireRemote", "", "did not answer within" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeScreenCastPortal> portal;
        if (c.chooser) {
            portal = std::make_unique<FakeScreenCastPortal>(portalBus_);
            portal->chooser = *c.chooser;
            portal->unanswered = QString::fromUtf8(c.unanswered);
            portal->unresponsive = QString::fromUtf8(c.unresponsive);
        }
        PortalScreenCast cast(clientBus_, { 300ms, 900ms });
        const auto outcome = open(cast);
        EXPECT_TRUE(outcome.error);
        EXPECT_TRUE(errorOf(outcome).contains(QString::fromUtf8(c.message)))
            << errorOf(outcome).toStdString();
        EXPECT_FALSE(cast.isOpen());
        if (portal && QLatin1String(c.unresponsive) != QLatin1String("CreateSession")
            && QLatin1String(c.unanswered) != QLatin1String("CreateSession")) {
            EXPECT_TRUE(spinUntil([&] { return portal->sessionClosedByClient; }));
        }
    }
}

TEST_F(PortalScreenCastTest, TheUserMayTakeLongerToChooseThanThePortalHasToAnswer)
{
    FakeScreenCastPortal portal(portalBus_);
    portal.choosing = 900ms;
    PortalScreenCast cast(clientBus_, { 300ms, 10s });
    const auto outcome = open(cast);
    ASSERT_FALSE(outcome.error) << errorOf(outcome).toStdString();
    ASSERT_TRUE(outcome.value && *outcome.value);
    EXPECT_EQ((*outcome.value)->streams.size(), 1u);
    EXPECT_TRUE(cast.isOpen());
}

TEST_F(PortalScreenCastTest, TheDesktopStoppingTheSharingClosesTheSession)
{
    FakeScreenCastPortal portal(portalBus_);
    PortalScreenCast cast(clientBus_);
    const auto outcome = open(cast);
    ASSERT_TRUE(outcome.value && *outcome.value) << errorOf(outcome).toStdString();
    QSignalSpy closed(&cast, &PortalScreenCast::closed);
    portal.endSession();
    EXPECT_TRUE(spinUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(cast.isOpen());
    // Closing after the desktop did asks nothing more of it.
    cast.close();
    EXPECT_FALSE(portal.sessionClosedByClient);
}

TEST_F(PortalScreenCastTest, TheOfferSaysWhatTheDesktopCanShare)
{
    {
        const auto none = awaitOutcome(PortalScreenCast::offer(clientBus_, 300ms));
        ASSERT_TRUE(none.value);
        EXPECT_EQ(*none.value, std::nullopt);
    }
    // Asked by the permissions probe on a worker thread, while this one answers as the portal.
    auto askedAside = [&] {
        auto asked
            = std::async(std::launch::async, [bus = clientBus_] { return PortalScreenCast::isOffered(bus); });
        while (asked.wait_for(0ms) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return asked.get();
    };
    EXPECT_FALSE(askedAside());
    FakeScreenCastPortal portal(portalBus_);
    EXPECT_TRUE(askedAside());
    const auto offered = awaitOutcome(PortalScreenCast::offer(clientBus_));
    ASSERT_TRUE(offered.value && *offered.value);
    const PortalScreenCast::Offer& offer = **offered.value;
    EXPECT_EQ(offer, (PortalScreenCast::Offer { 3, 7, 4 }));
    EXPECT_TRUE(offer.offers(PortalScreenCast::SourceType::window));

    struct Case {
        std::uint32_t cursorModes;
        PortalScreenCast::CursorMode expected;
    };
    const Case cases[] = {
        { 7, PortalScreenCast::CursorMode::metadata }, // GNOME, KDE
        { 3, PortalScreenCast::CursorMode::embedded }, // wlroots
        { 0, PortalScreenCast::CursorMode::embedded },
    };
    for (const Case& c : cases)
        EXPECT_EQ((PortalScreenCast::Offer { 1, c.cursorModes, 4 }).bestCursorMode(), c.expected)
            << c.cursorModes;
}

} // namespace
