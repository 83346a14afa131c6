#include "WebEngineFixture.h"

using namespace tavelo;
using namespace tavelo::test;

namespace {

using DemoBrowserNavigation = WebEngineTest;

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
    const auto request = server->requests().last();
    EXPECT_EQ(request.header("user-agent"),
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/18.0 Safari/605.1.15");

    // A failed load ends the wait too.
    finish(browser->loadPage(QUrl("http://127.0.0.1:1/refused")));
    EXPECT_EQ(clock.elapsed(), 0);
}

TEST_F(DemoBrowserNavigation, ALoadThatNeverAnswersEndsTheWaitAfter15sAndIsStoppedAt60s)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    server->route("/silent", [](const HttpRequest&) {
        HttpResponse response;
        response.silent = true;
        return response;
    });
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
    server->route("/hanging-image", [](const HttpRequest&) {
        HttpResponse response;
        response.silent = true;
        return response;
    });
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
