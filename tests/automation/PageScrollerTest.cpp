#include "WebEngineFixture.h"

using namespace tavelo;
using namespace tavelo::test;

namespace {

using PageScroller = WebEngineTest;

} // namespace

TEST_F(PageScroller, AnInnerPaneIsTheContainerWhenTheDocumentBarelyScrolls)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    open("/pane", fixturePage(R"(
        <div style="height:830px;display:flex">
          <div id=pane style="height:600px;overflow-y:auto;width:400px"><div style="height:3000px"></div></div>
          <div style="height:300px;overflow-y:auto;width:300px"><div style="height:4000px"></div></div>
        </div>)"));
    finishOnVirtualTime(clock, browser->smoothScroll(500, 0.3, false));
    EXPECT_EQ(evaluate("document.getElementById('pane').scrollTop").toDouble(), 500);
    EXPECT_EQ(evaluate("scrollY").toDouble(), 0);
    EXPECT_EQ(finish(browser->scrollTop()), 500);

    finishOnVirtualTime(clock, browser->smoothScroll(100000, 0.1, true));
    EXPECT_EQ(finish(browser->scrollTop()), 2400) << "clamped to the pane's maximum";
}

TEST_F(PageScroller, SwitchesSmoothScrollingOffAndPutsItBack)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    open("/smooth",
        fixturePage("<div style='height:6000px'></div>"
                    "<script>document.documentElement.style.scrollBehavior = 'smooth';</script>"));
    // Halfway through, the page's own style is off, so each step lands at once.
    std::optional<bool> done;
    auto running = captureResult(browser->smoothScroll(3000, 1, false), &done);
    ASSERT_TRUE(waitUntil([&] { return clock.pendingCount() > 0; }));
    EXPECT_EQ(evaluate("document.documentElement.style.scrollBehavior").toString(), "auto");
    ASSERT_TRUE(waitUntil([&] {
        if (!done && clock.pendingCount() > 0) clock.advance(clock.nextDeadline());
        return done.has_value();
    }));
    EXPECT_EQ(evaluate("scrollY").toDouble(), 3000);
    EXPECT_EQ(evaluate("document.documentElement.style.scrollBehavior").toString(), "smooth");
    EXPECT_EQ(evaluate("typeof window.__tvSc").toString(), "undefined")
        << "the scroller's globals are not the page's";

    finishOnVirtualTime(clock, browser->smoothScroll(-50, 0.1, false));
    EXPECT_EQ(evaluate("scrollY").toDouble(), 0);
}

TEST_F(PageScroller, AnchorOffsetBelowAStickyHeaderAndFollowAnchor)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    open("/anchors", fixturePage(R"(
        <header style="position:sticky;top:0;height:64px;background:#ddd">
          <a href="#target">To target</a> <a href="/elsewhere#target">Elsewhere</a>
          <a href="#">Bare</a> <a href="#missing">Missing</a> <a href="#near">Near</a>
        </header>
        <div id=near style="position:absolute;top:276px">near</div>
        <div id=target style="position:absolute;top:1000px">target</div>
        <div style="height:5000px"></div>)"));
    const PageState page = read();
    ASSERT_EQ(page.elements.size(), 5);
    EXPECT_EQ(finish(browser->anchorOffset(0)), 924.0);
    EXPECT_FALSE(finish(browser->anchorOffset(1)));
    EXPECT_FALSE(finish(browser->anchorOffset(2)));
    EXPECT_FALSE(finish(browser->anchorOffset(3)));
    EXPECT_FALSE(finish(browser->anchorOffset(9)));

    const int history = evaluate("history.length").toInt();
    double start = clock.elapsed();
    finishOnVirtualTime(clock, browser->followAnchor(4, 200));
    EXPECT_NEAR(clock.elapsed() - start, 1.0, 0.013) << "200 px take one second";
    EXPECT_EQ(browser->url().fragment(), "near");

    start = clock.elapsed();
    finishOnVirtualTime(clock, browser->followAnchor(0, 5000));
    EXPECT_NEAR(clock.elapsed() - start, 2.0, 0.013);
    EXPECT_EQ(finish(browser->scrollTop()),
        evaluate("document.documentElement.scrollHeight - innerHeight").toDouble());
    EXPECT_EQ(browser->url().fragment(), "target");
    EXPECT_EQ(evaluate("history.length").toInt(), history) << "no new history entry";
}
