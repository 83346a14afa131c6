/*
 * Loads small hand-made pages in the browser and compares what scanSite() returns with titles,
 * positions, links and text worked out by hand. A test opens a page, waits for the scan through
 * finish() and, where it expects a scan, stops at ASSERT_TRUE if there is none, because the lines
 * after it read through the result. block() stacks bands of known height, so the expected tops are
 * plain sums, and tops() gathers the reported ones for a single comparison.
 */
#include "WebEngineFixture.h"

using namespace tavelo;
using namespace tavelo::test;

namespace {

using SiteScanner = WebEngineTest;

// The tag may carry attributes, as in "section id=intro". They then stand in the end tag too,
// where an HTML parser ignores them. The zero margin keeps neighbouring bands touching, so a band
// starts at the sum of the heights before it.
QByteArray block(const QByteArray& inner, int height, const QByteArray& tag = "div")
{
    return "<" + tag + " style='height:" + QByteArray::number(height) + "px;margin:0'>" + inner + "</" + tag
        + ">";
}

QList<double> tops(const SiteScan& scan)
{
    QList<double> result;
    for (const SiteSection& section : scan.sections)
        result.append(section.top);
    return result;
}

} // namespace

// The headings in the nav, the open details, the dialog and the footer give no section, nor do the
// hidden one, the one-letter X and the h3. The h3 has the same title as the h2 after it, and the
// section reported sits at the place of the h2.
TEST_F(SiteScanner, SectionsBelowAStickyHeader)
{
    // The header covers the top 64 px of the view while scrolling, so a section's top is reported
    // 64 px plus a 12 px gap above its heading: the Features heading at 964 gives 888.
    const QByteArray body = "<header style='position:sticky;top:0;height:64px;margin:0'><nav><h2 "
                            "style='margin:0'>In the nav</h2></nav></header>"
        + block("<h1 style='margin:0'>Welcome aboard</h1><p>Intro text</p>", 900, "section id=intro")
        + block("<h2 style='margin:0' id=features>Features</h2><p>Fast.</p>", 900)
        + block("<h3 style='margin:0'>How much does it cost?</h3>", 900)
        + block("<h2 style='margin:0'>How much does it cost?</h2>", 900)
        + block(
            "<h2 style='margin:0'>X</h2><details open><summary>More</summary><h2>In details</h2></details>",
            900)
        + block("<div role=dialog><h2>In a dialog</h2></div><h2 style='display:none'>Hidden</h2>", 900)
        + "<footer><h2>In the footer</h2></footer>";
    open("/product",
        fixturePage(body,
            "<meta property='og:description' content='First description'>"
            "<meta name=description content='Second description'>"));
    const auto scan = finish(browser->scanSite());
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->url, server->url("/product").toString());
    EXPECT_EQ(scan->title, "Fixture");
    // Both meta tags are on the page with different texts, so this shows that og:description is
    // the one reported.
    EXPECT_EQ(scan->description, "First description");
    EXPECT_EQ(scan->pageHeight, evaluate("document.scrollingElement.scrollHeight").toDouble());
    QStringList titles;
    for (const SiteSection& section : scan->sections)
        titles.append(section.title);
    EXPECT_EQ(titles, (QStringList { "Welcome aboard", "Features", "How much does it cost?" }));
    // The first heading starts within the first screen; the others sit 76 px below their tops.
    EXPECT_EQ(tops(*scan), (QList<double> { 0, 64 + 900 - 76, 64 + 2700 - 76 }));
    EXPECT_EQ(scan->sections[0].anchor, "intro");
    EXPECT_EQ(scan->sections[1].anchor, "features");
    EXPECT_EQ(scan->sections[1].text, "Features Fast.");
    // Features starts at 964 and the next kept heading at 2764. The h3 at 1864 was dropped, so it
    // doesn't end the section.
    EXPECT_EQ(scan->sections[1].height, 1800) << "the distance to the next kept heading";
}

TEST_F(SiteScanner, ThinningKeepsSectionsAtLeast140ApartAndAtMost16)
{
    // The distance counts from the last kept heading: 100 is too near 0, 200 is far enough from
    // it, and 300 is only 100 past 200.
    QByteArray close;
    for (int i = 0; i < 4; ++i)
        close += block("<h2 style='margin:0'>Close " + QByteArray::number(i) + "</h2>", 100);
    open("/close", fixturePage(close + "<div style='height:2000px'></div>"));
    auto scan = finish(browser->scanSite());
    ASSERT_TRUE(scan);
    EXPECT_EQ(tops(*scan), (QList<double> { 0, 188 }))
        << "headings at 0, 100, 200, 300 keep 0 and 200 (less 12)";

    QByteArray many;
    for (int i = 0; i < 20; ++i)
        many += block("<h2 style='margin:0'>Part " + QByteArray::number(i) + "</h2>", 500);
    open("/many", fixturePage(many));
    scan = finish(browser->scanSite());
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->sections.size(), 16);
    // The limit takes the first 16 in page order and drops Part 16 to Part 19; it doesn't spread
    // the choice over the page.
    EXPECT_EQ(scan->sections.last().title, "Part 15");
    EXPECT_EQ(scan->sections[1].top, 488);
}

TEST_F(SiteScanner, SameSiteLinksOnePerPath)
{
    // This is the same server and port under another host name, so the host alone makes the link
    // foreign.
    const QByteArray other = "http://localhost:" + QByteArray::number(server->port());
    open("/site/",
        fixturePage(R"(
        <a href="/pricing">Pricing</a> <a href="/pricing/">Pricing again</a> <a href="/pricing#plans">Plans</a>
        <a href="/p?a=1">P one</a> <a href="/p?a=2">P two</a>
        <a href="/site">Home</a> <a href="/site/#top">Home top</a>
        <a href="/brochure.PDF">Brochure</a> <a href="/logo.png">Logo</a>
        <a href=")"
            + other + R"(/x">Other host</a> <a href="http://127.0.0.1:1/y">Other port</a>
        <a href="https://127.0.0.1/z">Other scheme</a> <a href="http://[bad">Bad</a>
        <a href="/image"><img src="data:," width=10 height=10></a>
        <a href="/blank">   </a> <a href="/named" aria-label="Named"></a>
        <a href="docs/guide?x=1#part">Relative   guide</a>)"));
    const auto scan = finish(browser->scanSite());
    ASSERT_TRUE(scan);
    QStringList links;
    for (const SiteLink& link : scan->links)
        links.append(link.label + " = " + link.href);
    const QString base = server->url("/").toString();
    // The first link to a path wins and keeps its own label and query: /pricing/ and
    // /pricing#plans add nothing to /pricing, nor does ?a=2 to ?a=1. /site and /site/#top are the
    // scanned page itself. Links without text stay, with the aria-label or an empty label. The
    // relative link is resolved against /site/ and loses its fragment.
    EXPECT_EQ(links,
        (QStringList { "Pricing = " + base + "pricing", "P one = " + base + "p?a=1", " = " + base + "image",
            " = " + base + "blank", "Named = " + base + "named",
            "Relative guide = " + base + "site/docs/guide?x=1" }));
    // A page without headings or a description still gives a scan; only these parts are empty.
    EXPECT_TRUE(scan->sections.isEmpty());
    EXPECT_TRUE(scan->description.isEmpty());
}

TEST_F(SiteScanner, SectionTextKeepsControlsSideBySideApart)
{
    open("/pricing",
        fixturePage("<section><h2>Pricing</h2>"
                    "<div role=tablist><button>Monthly</button><button>Yearly</button></div>"
                    "<div style='display:flex'><span>Starter</span><span>$9</span></div>"
                    "<p>Pay <b>once</b>, <a href=#>use</a> it<br>for ever.</p>"
                    "<ul><li>One</li><li>Two</li></ul><table><tr><td>A</td><td>B</td></tr></table>"
                    "<span style='display:none'>Hidden</span><span style='visibility:hidden'>Ghost</span>"
                    "<details><summary>More</summary><p>Inside</p></details>"
                    "<script>var notText = 1;</script><style>.x { color: red }</style></section>"));
    const auto scan = finish(browser->scanSite());
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->sections.size(), 1);
    // Neighbouring buttons, flex items, list items and cells have no space between them in the
    // markup, yet are read as separate words. Inline tags add none, so "once" keeps its comma. A
    // closed details gives only its summary.
    EXPECT_EQ(scan->sections[0].text,
        "Pricing Monthly Yearly Starter $9 Pay once, use it for ever. One Two A B More");
}

TEST_F(SiteScanner, AnEmojiCutAtTheTextLimitKeepsTheScan)
{
    // "Title" and a space take 6 places and the letters 1593, so the emoji starts at the last of
    // the 1600 places. It needs two UTF-16 units, and the cut leaves half a pair, which arrives as
    // U+FFFD. "bbbb" is a literal of its own because b is a hex digit and would be read as part of
    // the escape before it.
    const QByteArray text = QByteArray(1599 - 6, 'a') + "\xF0\x9F\x98\x80" + "bbbb";
    open("/long-text", fixturePage("<section><h2>Title</h2>" + text + "</section>"));
    const auto scan = finish(browser->scanSite());
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->sections.size(), 1);
    EXPECT_EQ(scan->sections[0].text.size(), 1600);
    EXPECT_EQ(scan->sections[0].text.right(1), QString(QChar(0xFFFD)));
}

TEST_F(SiteScanner, NoScanWhenTheScriptFailsOrAKeyIsMissing)
{
    open("/throws", fixturePage("<h2>Title</h2><script>JSON.stringify = () => { throw 1; };</script>"));
    EXPECT_FALSE(finish(browser->scanSite()));
    // The page wraps JSON.stringify to remove one key from what the scan hands back. The result is
    // then no scan at all, not one with an empty list of links.
    open("/no-links",
        fixturePage("<h2>Title</h2><script>const plain = JSON.stringify;"
                    "JSON.stringify = v => { delete v.links; return plain(v); };</script>"));
    EXPECT_FALSE(finish(browser->scanSite()));
}
