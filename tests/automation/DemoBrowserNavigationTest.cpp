#include "WebEngineFixture.h"

#include <QRegularExpression>
#include <QWebEngineProfile>

using namespace tavelo;
using namespace tavelo::test;

namespace {

using DemoBrowserNavigation = WebEngineTest;

// A server that never answers.
HttpResponse silence(const HttpRequest&)
{
    HttpResponse response;
    response.silent = true;
    return response;
}

} // namespace

TEST_F(DemoBrowserNavigation, LoadPageReturnsOnTheLoadsEnd)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    server->serve("/plain", fixturePage("<p>Plain</p>"));
    finish(browser->loadPage(server->url("/plain")));
    EXPECT_EQ(clock.elapsed(), 0) << "loadFinished resumed it, not the timer";
    EXPECT_FALSE(browser->isLoading());
    EXPECT_EQ(browser->url(), server->url("/plain"));

    // The page sees an ordinary desktop Chrome on Linux at the engine's own version.
    const QString sent = QString::fromUtf8(server->requests().last().header("user-agent"));
    QString expected = QWebEngineProfile::defaultProfile()->httpUserAgent();
    expected.remove(QRegularExpression(QStringLiteral(" QtWebEngine/[^ ]+")));
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(
        sent.startsWith("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/"))
        << sent.toStdString();
    EXPECT_FALSE(sent.contains("QtWebEngine")) << sent.toStdString();
    EXPECT_EQ(evaluate("navigator.userAgent").toString(), sent);

    EXPECT_EQ(browser->loadFailure(), std::nullopt);

    // A failed load ends the wait too, and says why it failed until the next load.
    QUrl refused;
    {
        LoopbackHttpServer closed;
        refused = closed.url("/refused");
    }
    finish(browser->loadPage(refused));
    EXPECT_EQ(clock.elapsed(), 0);
    EXPECT_EQ(browser->loadFailure(), std::optional<QString>("Connection refused"));
    finish(browser->loadPage(QUrl("http://127.0.0.1:1/")));
    EXPECT_EQ(browser->loadFailure(), std::optional<QString>("Unsafe port"));
    finish(browser->loadPage(server->url("/plain")));
    EXPECT_EQ(browser->loadFailure(), std::nullopt);
}

TEST_F(DemoBrowserNavigation, ALoadThatNeverAnswersEndsTheWaitAfter15sAndIsStoppedAt60s)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    server->route("/silent", silence);
    std::optional<bool> done;
    auto running = captureResult(browser->loadPage(server->url("/silent")), &done);
    ASSERT_TRUE(waitUntil([&] { return server->requestCount("/silent") > 0; }));
    QTest::qWait(200);
    clock.advance(14.9);
    EXPECT_FALSE(done);
    clock.advance(0.1);
    EXPECT_TRUE(done) << "returns after 15 s, not after the 60-s request time-out";
    EXPECT_TRUE(browser->isLoading());
    clock.advance(45);
    EXPECT_TRUE(waitUntil([&] { return !browser->isLoading(); }, 5))
        << "the uncommitted load is stopped at 60 s";
}

TEST_F(DemoBrowserNavigation, ACommittedSlowLoadIsNotStopped)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    server->route("/hanging-image", silence);
    server->serve("/slow", fixturePage("<p>Slow page</p><img src='/hanging-image'>"));
    std::optional<bool> done;
    auto running = captureResult(browser->loadPage(server->url("/slow")), &done);
    ASSERT_TRUE(waitUntil([&] { return server->requestCount("/hanging-image") > 0; }));
    QTest::qWait(200);
    clock.advance(60);
    EXPECT_TRUE(done);
    QTest::qWait(300);
    EXPECT_TRUE(browser->isLoading()) << "it has committed: only the page's own image hangs";
    EXPECT_EQ(read().visibleText, "Slow page");

    // A newer load disarms the old stop.
    server->serve("/next", fixturePage("<p>Next</p>"));
    finish(browser->loadPage(server->url("/next")));
    EXPECT_FALSE(browser->isLoading());
}

TEST_F(DemoBrowserNavigation, ANavigationThePageStartsLaterIsNotStoppedByAnEarlierLoad)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    server->route("/hanging-target", silence);
    server->serve("/with-link", fixturePage("<a href='/hanging-target'>Onwards</a>"));
    finish(browser->loadPage(server->url("/with-link")));
    ASSERT_FALSE(browser->isLoading());

    // At 59 s the demo clicks a link whose server is slow to answer; at 60 s it is still loading.
    clock.advance(59);
    ASSERT_EQ(read().elements.size(), 1);
    ASSERT_TRUE(finish(browser->click(0)));
    ASSERT_TRUE(waitUntil([&] { return server->requestCount("/hanging-target") > 0; }));
    ASSERT_TRUE(waitUntil([&] { return browser->isLoading(); }));
    clock.advance(1);
    QTest::qWait(500);
    EXPECT_TRUE(browser->isLoading()) << "the finished load's stop went with it";
}

TEST_F(DemoBrowserNavigation, AFinishedLoadsWaitLeavesALaterLoadAlone)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    server->route("/never", silence);
    server->serve("/first", fixturePage("<p>First</p>"));
    finish(browser->loadPage(server->url("/first")));
    clock.advance(10);

    std::optional<bool> done;
    auto running = captureResult(browser->loadPage(server->url("/never")), &done);
    ASSERT_TRUE(waitUntil([&] { return server->requestCount("/never") > 0; }));
    clock.advance(5);
    EXPECT_FALSE(done) << "the first load's 15-s wait ended with it";
    clock.advance(10);
    EXPECT_TRUE(done) << "the second load waits its own 15 s";
}

TEST_F(DemoBrowserNavigation, LoadingAnotherHashOfThePageEndsWhenTheAddressChanges)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    server->serve("/long", fixturePage("<p>Top</p><h2 id=part style='margin-top:3000px'>Part</h2>"));
    finish(browser->loadPage(server->url("/long")));
    // Marks this document: a new one would not have it. (Counting the server's requests cannot
    // tell: Chromium at times asks for one load's page twice, and the second may come late.)
    evaluate("window.loadedOnce = true");

    finish(browser->loadPage(server->url("/long#part")));
    EXPECT_EQ(clock.elapsed(), 0) << "the address changed; no timer ended it";
    EXPECT_EQ(browser->url(), server->url("/long#part"));
    EXPECT_FALSE(browser->isLoading());
    EXPECT_TRUE(evaluate("window.loadedOnce === true").toBool()) << "the same document";
    EXPECT_GT(evaluate("window.scrollY").toDouble(), 2000);

    // Another document's hash is a load of its own.
    server->serve("/other", fixturePage("<p id=x>Other</p>"));
    finish(browser->loadPage(server->url("/other#x")));
    EXPECT_EQ(clock.elapsed(), 0);
    EXPECT_EQ(evaluate("document.getElementById('x').textContent").toString(), "Other");
}

TEST_F(DemoBrowserNavigation, PageDialogsAndWindowsNeitherBlockNorOpen)
{
    open("/dialogs", fixturePage("<p>Dialogs</p>"));
    const QVariant answer
        = evaluate("(function () { alert('a'); const ok = confirm('b'); const name = prompt('c', 'd');"
                   "  window.open('/popup'); return [ok, name === null]; })()");
    EXPECT_EQ(answer.toList(), (QVariantList { false, true }));
    EXPECT_EQ(evaluate("document.title").toString(), "Fixture") << "later scripts still run";
    QTest::qWait(200);
    EXPECT_EQ(server->requestCount("/popup"), 0);
}
