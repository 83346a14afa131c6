/*
 * Tests the update check from the bottom up: first version comparison and feed reading as plain
 * functions, then an Updater fetching feeds over HTTP from a server on this computer. Answers are
 * taken in two ways. Where the result itself matters, checkNow() awaits check(); where it matters
 * whether and when the user is told, a test listens to the noticeReady signal and keeps the event
 * loop turning until it comes. A final test looks at the settings built into the program.
 */
#include "app/Updater.h"
#include "app/UpdateFeed.h"
#include "core/BuildSettings.h"
#include "core/Clock.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

using Outcome = UpdateCheck::Outcome;

// An appcast with one item per (short version, build, link); an empty build or link is left out.
QByteArray appcast(const QList<std::tuple<QString, QString, QString>>& items)
{
    // The root element declares the sparkle prefix, without which the prefixed elements below
    // would not be well-formed for a namespace-aware reader. Values are inserted without XML
    // escaping, so a version or link passed in must not contain characters such as & or <.
    QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>Tavelo</title>)";
    for (const auto& [version, build, link] : items) {
        xml += "<item><title>Tavelo " + version.toUtf8() + "</title>";
        xml += "<sparkle:shortVersionString>" + version.toUtf8() + "</sparkle:shortVersionString>";
        if (!build.isEmpty()) xml += "<sparkle:version>" + build.toUtf8() + "</sparkle:version>";
        if (!link.isEmpty()) xml += "<link>" + link.toUtf8() + "</link>";
        xml += "</item>";
    }
    return xml + "</channel></rss>";
}

TEST(UpdateFeedTest, VersionsCompareAsDottedNumbers)
{
    // An empty expected value means "cannot be compared", which differs from 0 for "equal". Parts
    // compare as numbers, so 1.10 is above 1.9 although it sorts before it as text, and missing
    // parts at the end count as zero. One unreadable part spoils the whole comparison, as does a
    // number of twenty digits, too large for 64 bits.
    struct Case {
        QString a;
        QString b;
        std::optional<int> expected;
    };
    const QList<Case> cases {
        { "1.10", "1.9", 1 },
        { "1.9", "1.10", -1 },
        { "1.2", "1.2.0", 0 },
        { "1.2.0.0", "1.2", 0 },
        { "2", "1.99.99", 1 },
        { "0.1.0", "0.1.1", -1 },
        { "007", "7", 0 },
        { "1.2a", "1.2", std::nullopt },
        { "1..2", "1.2", std::nullopt },
        { "", "1", std::nullopt },
        { "-1", "1", std::nullopt },
        { "1.2 ", "1.2", std::nullopt },
        { "99999999999999999999", "1", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareDottedNumbers(c.a, c.b), c.expected)
            << c.a.toStdString() << " vs " << c.b.toStdString();
}

TEST(UpdateFeedTest, ANewerReleaseHasTheHigherVersionThenTheHigherBuild)
{
    // The version decides first and the build only breaks a tie: 1.4.3 (1) is newer despite its
    // low build, 1.4.1 (999) is not despite its high one. Whatever cannot be compared counts as
    // not newer, be it a version such as 1.4.2b or, on a tie, a missing build or "beta".
    struct Case {
        QString version;
        QString build;
        bool newer;
    };
    // Against 1.4.2 (57).
    const QList<Case> cases {
        { "1.4.3", "1", true },
        { "1.10", "", true },
        { "1.4.2", "58", true },
        { "1.4.2", "57", false },
        { "1.4.2.0", "57.0", false },
        { "1.4.2", "", false },
        { "1.4.2", "beta", false },
        { "1.4.1", "999", false },
        { "1.4.2b", "99", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNewer({ c.version, c.build, {} }, "1.4.2", "57"), c.newer)
            << c.version.toStdString() << " (" << c.build.toStdString() << ")";
}

TEST(UpdateFeedTest, ReadsTheNewestUsableItem)
{
    // The expected item stands neither first nor last, so taking either end of the list would
    // fail. 1.10.0 must beat 1.9.9 as a number, and 2.0-beta is passed over because its version is
    // unreadable, even with the highest build.
    const QByteArray unordered = appcast({
        { "1.2.0", "40", "https://tavelo.app/download/1.2.0" },
        { "1.10.0", "52", "https://tavelo.app/download/1.10.0" },
        { "1.9.9", "51", "https://tavelo.app/download/1.9.9" },
        { "2.0-beta", "60", "https://tavelo.app/download/beta" },
    });
    // The extra parentheses around the expected release keep the macro from splitting it at the
    // commas inside the braces.
    EXPECT_EQ(newestFeedRelease(unordered),
        (FeedRelease { "1.10.0", "52", QUrl("https://tavelo.app/download/1.10.0") }));

    // Version and link given only by the enclosure, as many appcasts do.
    const QByteArray enclosureOnly
        = R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
        <channel><item><title>3.1</title>
        <enclosure url="https://tavelo.app/Tavelo-3.1.tar.gz" sparkle:version="90"
            sparkle:shortVersionString="3.1" length="123" type="application/octet-stream"/>
        </item></channel></rss>)";
    EXPECT_EQ(newestFeedRelease(enclosureOnly),
        (FeedRelease { "3.1", "90", QUrl("https://tavelo.app/Tavelo-3.1.tar.gz") }));

    // The item's own <link> (the download page) wins over the enclosure's file.
    const QByteArray both = R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
        <channel><item><link>https://tavelo.app/download</link>
        <enclosure url="https://tavelo.app/file.tar.gz" sparkle:version="9" sparkle:shortVersionString="1.0"/>
        </item></channel></rss>)";
    EXPECT_EQ(newestFeedRelease(both)->link, QUrl("https://tavelo.app/download"));

    // The same version twice: the higher build.
    EXPECT_EQ(
        newestFeedRelease(appcast({ { "1.0", "8", "https://a.example/8" },
                              { "1.0", "9", "https://a.example/9" }, { "1.0", "7", "https://a.example/7" } }))
            ->buildNumber,
        "9");
}

TEST(UpdateFeedTest, UnusableFeedsGiveNoRelease)
{
    // Broken XML and well-formed XML without a usable version end alike, with no release and no
    // exception. A title of 9.9 does not stand in for a missing version element, and "next" is no
    // dotted number.
    const QList<QByteArray> feeds {
        "",
        "not xml at all",
        "<html><body>Gateway timeout</body></html>",
        "{\"version\": \"9.9\"}",
        R"(<rss><channel><item><sparkle:shortVersionString>9.9</sparkle:shortVersionString>)", // cut off
        "<rss><channel><title>no items</title></channel></rss>",
        "<rss><channel><item><title>9.9</title><link>https://a.example</link></item></channel></rss>",
        R"(<rss xmlns:s="x"><channel><item><s:shortVersionString>next</s:shortVersionString></item></channel></rss>)",
    };
    for (const QByteArray& feed : feeds)
        EXPECT_EQ(newestFeedRelease(feed), std::nullopt) << feed.toStdString();
}

// A feed served on 127.0.0.1 and an updater of version 1.4.2 (57) reading it.
class UpdaterTest : public ::testing::Test {
protected:
    // The last value is the time limit that ASilentServerTimesOutOnTheClock uses up by moving its
    // clock 29 and then 1.
    Updater::Settings settingsFor(const QUrl& feed) const { return { feed, "1.4.2", "57", 30 }; }
    QUrl feedUrl() const { return server.url("/appcast.xml"); }
    void serveFeed(const QByteArray& body) { server.serve("/appcast.xml", body, "application/rss+xml"); }

    // Runs one check to its end with an updater of its own, so no state carries over between
    // cases. If the check throws, the failure is recorded and a default UpdateCheck returned, so
    // the caller's remaining expectations still run.
    UpdateCheck checkNow(const Updater::Settings& settings)
    {
        Updater updater(settings);
        auto outcome = awaitOutcome(updater.check());
        EXPECT_FALSE(outcome.error) << "check must not throw";
        return outcome.value.value_or(UpdateCheck {});
    }

    // Listening without naming a port lets the system choose a free one. Once the probe is closed
    // nobody listens there, so a connection is refused at once instead of waiting for a time
    // limit.
    static QUrl closedPortUrl()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(port));
    }

    // GoogleTest builds a new fixture for each test, so request counts start at zero in every test
    // but add up over the cases within one.
    LoopbackHttpServer server;
};

TEST_F(UpdaterTest, AnswersFromTheFeed)
{
    struct Case {
        const char* name;
        QByteArray feed;
        Outcome outcome;
        QString message;
        QUrl download;
    };
    // A newer build of the same version names 1.4.2 twice, since the message shows short versions
    // without builds. An unusable link does not hide the release: the outcome stays available and
    // just the download link is empty.
    const QList<Case> cases {
        { "newer",
            appcast(
                { { "1.4.2", "57", "https://tavelo.app/old" }, { "1.5.0", "60", "https://tavelo.app/get" } }),
            Outcome::available, "Tavelo 1.5.0 is available. You have 1.4.2.",
            QUrl("https://tavelo.app/get") },
        { "newer build", appcast({ { "1.4.2", "58", "https://tavelo.app/get" } }), Outcome::available,
            "Tavelo 1.4.2 is available. You have 1.4.2.", QUrl("https://tavelo.app/get") },
        { "same", appcast({ { "1.4.2", "57", "https://tavelo.app/get" } }), Outcome::newest,
            "Tavelo 1.4.2 is the newest version.", {} },
        { "older", appcast({ { "1.3", "99", "https://tavelo.app/get" } }), Outcome::newest,
            "Tavelo 1.4.2 is the newest version.", {} },
        // Told about, but the link is never opened: it is not https.
        { "plain http link", appcast({ { "2.0", "1", "http://tavelo.app/get" } }), Outcome::available,
            "Tavelo 2.0 is available. You have 1.4.2.", {} },
        { "script link", appcast({ { "2.0", "1", "javascript:alert(1)" } }), Outcome::available,
            "Tavelo 2.0 is available. You have 1.4.2.", {} },
        { "file link", appcast({ { "2.0", "1", "file:///usr/bin/tavelo" } }), Outcome::available,
            "Tavelo 2.0 is available. You have 1.4.2.", {} },
        { "malformed", "<rss><channel><item>", Outcome::failed,
            "Couldn't check for updates: The update feed could not be read.", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so this has to replace the feed of the case before.
        serveFeed(c.feed);
        const UpdateCheck check = checkNow(settingsFor(feedUrl()));
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_EQ(check.message().toStdString(), c.message.toStdString());
        EXPECT_EQ(check.downloadLink(), c.download);
    }
    // One request per case shows that no check was skipped or repeated. It is an ASSERT because
    // first() below needs a list that is not empty.
    ASSERT_EQ(server.requestCount("/appcast.xml"), cases.size());
    const HttpRequest request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), "Tavelo/1.4.2");
}

TEST_F(UpdaterTest, FailuresSayWhy)
{
    server.route("/gone.xml", [](const HttpRequest&) { return HttpResponse::text(404, "Not found"); });
    server.route("/hangup.xml", [](const HttpRequest&) {
        HttpResponse response;
        response.closeWithoutAnswer = true;
        return response;
    });

    struct Case {
        const char* name;
        QUrl feed;
        QString message;
    };
    // The ftp address points at this computer on purpose: being local excuses plain http, not
    // other schemes. The closed port shows that a refused connection is reported with its own
    // reason.
    const QList<Case> cases {
        { "not found", server.url("/gone.xml"),
            "Couldn't check for updates: The update server answered with status 404." },
        { "unreachable", closedPortUrl(), "Couldn't check for updates: Connection refused." },
        // Never fetched: only https, or plain http to this computer itself.
        { "plain http elsewhere", QUrl("http://updates.example.com/appcast.xml"),
            "Couldn't check for updates: The update feed is not an https address." },
        { "another scheme", QUrl("ftp://127.0.0.1/appcast.xml"),
            "Couldn't check for updates: The update feed is not an https address." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateCheck check = checkNow(settingsFor(c.feed));
        EXPECT_EQ(check.outcome, Outcome::failed);
        EXPECT_EQ(check.message().toStdString(), c.message.toStdString());
        EXPECT_TRUE(check.downloadLink().isEmpty());
    }

    // The reason for a dropped connection is not pinned word for word; the usual opening and the
    // closing full stop are enough to show that it reads as a sentence.
    const UpdateCheck hungUp = checkNow(settingsFor(server.url("/hangup.xml")));
    EXPECT_EQ(hungUp.outcome, Outcome::failed);
    EXPECT_TRUE(hungUp.message().startsWith("Couldn't check for updates: "))
        << hungUp.message().toStdString();
    EXPECT_TRUE(hungUp.message().endsWith(".")) << hungUp.message().toStdString();
}

TEST_F(UpdaterTest, ASilentServerTimesOutOnTheClock)
{
    // The virtual clock is put in place before the updater exists, so that its time limit is
    // measured on it and the test need not really wait.
    VirtualClock clock;
    ScopedClock useClock(clock);
    server.route("/appcast.xml", [](const HttpRequest&) {
        HttpResponse response;
        response.silent = true;
        return response;
    });
    Updater updater(settingsFor(feedUrl()));
    std::optional<UpdateCheck> answer;
    QObject::connect(&updater, &Updater::noticeReady, [&](const UpdateCheck& check) { answer = check; });
    updater.checkForUpdates();
    // The clock may move only once the request has arrived. Moved sooner, it could run ahead
    // before the time limit had begun to count.
    ASSERT_TRUE(spinUntil([&] { return server.requestCount("/appcast.xml") == 1; }));
    clock.advance(29);
    // Gives a timeout that fired too early the chance to be delivered; otherwise the next
    // expectation could pass just because the loop had not run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer);
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->message(), "Couldn't check for updates: The request timed out.");
}

TEST_F(UpdaterTest, WithoutAFeedNothingIsFetched)
{
    Updater updater(settingsFor({}));
    EXPECT_FALSE(updater.isSetUp());
    QList<UpdateCheck> notices;
    QObject::connect(
        &updater, &Updater::noticeReady, [&](const UpdateCheck& check) { notices.append(check); });

    // Without a feed the launch check stays silent, while the same situation asked for from the
    // menu below must be answered.
    updater.checkAtLaunch();
    QCoreApplication::processEvents();
    EXPECT_TRUE(notices.isEmpty());

    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices.first().outcome, Outcome::notSetUp);
    EXPECT_EQ(notices.first().message(), "Updates are not set up for this build.");
    // Counts requests to any path, so even a fetch from a guessed address would show.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(UpdaterTest, AtLaunchItSpeaksOnlyOfANewerRelease)
{
    struct Case {
        const char* name;
        QByteArray feed;
        bool told;
    };
    const QList<Case> cases {
        { "newer", appcast({ { "1.5", "1", "https://tavelo.app/get" } }), true },
        { "same", appcast({ { "1.4.2", "57", "https://tavelo.app/get" } }), false },
        { "malformed", "<rss>", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveFeed(c.feed);
        // The server outlives the round, so its count must start again for the wait below to see
        // this round's request rather than an earlier one.
        server.clearRequests();
        Updater updater(settingsFor(feedUrl()));
        QList<UpdateCheck> notices;
        QObject::connect(
            &updater, &Updater::noticeReady, [&](const UpdateCheck& check) { notices.append(check); });
        updater.checkAtLaunch();
        ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
        // The answer is read within a few turns of the loop; give a quiet outcome the same time.
        spinUntil([&] { return !notices.isEmpty(); }, c.told ? 10000 : 500);
        // Checks the count before first() is used, and also catches a second notice for the same
        // check.
        ASSERT_EQ(notices.size(), c.told ? 1 : 0);
        if (c.told) {
            EXPECT_EQ(notices.first().outcome, Outcome::available);
        }
    }

    // Also unreachable: nothing said.
    Updater offline(settingsFor(closedPortUrl()));
    bool told = false;
    QObject::connect(&offline, &Updater::noticeReady, [&] { told = true; });
    offline.checkAtLaunch();
    // Running into the limit is the expected end here, so the result is ignored and the flag is
    // checked instead.
    spinUntil([&] { return told; }, 1000);
    EXPECT_FALSE(told);
}

TEST_F(UpdaterTest, ARepeatedMenuRequestWaitsForTheFirstAnswer)
{
    serveFeed(appcast({ { "1.4.2", "57", "https://tavelo.app/get" } }));
    Updater updater(settingsFor(feedUrl()));
    int answers = 0;
    QObject::connect(&updater, &Updater::noticeReady, [&] { ++answers; });
    // The second call comes before the event loop has run, so the first is surely still open. Both
    // are settled by one request and one answer, and isCheckingForUser() turns false again with
    // it.
    updater.checkForUpdates();
    updater.checkForUpdates();
    EXPECT_TRUE(updater.isCheckingForUser());
    ASSERT_TRUE(spinUntil([&] { return answers == 1; }));
    EXPECT_FALSE(updater.isCheckingForUser());
    EXPECT_EQ(server.requestCount(), 1);

    // Once answered, the next request asks again.
    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return answers == 2; }));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST(UpdaterBuildTest, TheBuildsFeedIsEmptyOrHttps)
{
    // An empty feed is a valid build, which then reports that updates are not set up. The plain
    // http that the updater accepts from this computer is for feeds such as those above and must
    // not be built in.
    const Updater::Settings settings = Updater::buildSettings();
    EXPECT_EQ(settings.shortVersion, QString::fromUtf8(build::kShortVersion));
    EXPECT_EQ(settings.buildNumber, QString::fromUtf8(build::kBuildNumber));
    if (!settings.feed.isEmpty()) {
        EXPECT_EQ(settings.feed.scheme(), "https");
    }
}

} // namespace
} // namespace tavelo::test
