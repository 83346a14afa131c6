/*
 * Drives clicking, typing and scrolling on pages loaded in a web engine and checks what the page
 * itself noticed. Each test opens a page and reads it, which gives the controls their ids, and
 * then passes such ids to the actions. The script appended to some pages collects DOM events in
 * window.events; joined into one string, they show order, target and trust in a single comparison.
 * Where an action waits, a virtual clock is installed first, so the waits take no real time and
 * can be measured.
 */
#include "WebEngineFixture.h"

using namespace tavelo;
using namespace tavelo::test;

namespace {

using PageActions = WebEngineTest;

// Records the events of interest on the window, with the target's tag name.
const QByteArray eventLog = R"(<script>
  window.events = [];
  for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'keydown', 'keypress',
                      'keyup', 'input', 'change', 'submit', 'focus']) {
    window.addEventListener(type, e => {
      const t = e.composedPath()[0];
      events.push(type + ':' + (t.tagName ? t.tagName.toLowerCase() : 'window') +
                  (e.key ? ':' + e.key : '') + (e.isTrusted ? ':trusted' : ''));
      if (type === 'submit') e.preventDefault();
    }, true);
  }
</script>)";

// Looks a control up by its exact label, and the first match wins. A missing label marks the test
// as failed but does not end it, so the caller carries on with -1.
qint64 idOf(const PageState& page, const QString& label)
{
    for (const PageElement& element : page.elements) {
        if (element.label == label) return element.id;
    }
    ADD_FAILURE() << "no control " << label.toStdString();
    return -1;
}

} // namespace

TEST_F(PageActions, ClickDispatchesOnTheDeepestElementAndFocusesTheControl)
{
    open("/click", fixturePage(R"(
        <a href="#clicked" aria-label="Star" style="display:inline-block;margin:100px">
          <span style="display:block;width:40px;height:40px;background:gold"></span></a>
        <button id=covered style="position:absolute;top:300px;left:300px;width:100px;height:40px">Covered</button>
    )" + eventLog));
    const PageState page = read();
    ASSERT_TRUE(finish(browser->click(idOf(page, "Star"))));
    // Only the focus event is trusted, because the browser fires it itself when the control is
    // focused; the others are dispatched by script. They start at the span, the deepest element
    // under the click point, while the link around it takes the focus.
    EXPECT_EQ(evaluate("events.join(' ')").toString(),
        "pointerdown:span mousedown:span focus:a:trusted pointerup:span mouseup:span click:span");
    EXPECT_TRUE(waitUntil([&] { return browser->url().fragment() == "clicked"; }))
        << "an untrusted click follows the link";

    // Covered after the reading: the events go to the control itself.
    evaluate(
        "document.body.insertAdjacentHTML('beforeend', '<div style=\"position:absolute;top:290px;left:290px;"
        "width:200px;height:100px\"></div>'); events = []; 1");
    // The id from the first reading still holds, since adding the overlay was no navigation.
    ASSERT_TRUE(finish(browser->click(idOf(page, "Covered"))));
    EXPECT_EQ(evaluate("events.join(' ')").toString(),
        "pointerdown:button mousedown:button focus:button:trusted pointerup:button mouseup:button "
        "click:button");
}

TEST_F(PageActions, TypingClearsTypesAndSubmits)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    open("/form",
        fixturePage("<form action=/sent><input name=q value=old aria-label=Query></form>"
                    "<input aria-label=Loose>"
            + eventLog));
    const PageState page = read();
    // The reader's label joins the field's name and its value at the time of reading, hence "Query
    // — old".
    ASSERT_TRUE(
        finishOnVirtualTime(clock, browser->typeText(idOf(page, "Query — old"), QStringLiteral("hé"), true)));
    EXPECT_EQ(evaluate("document.querySelector('[name=q]').value").toString(), "hé");
    // The first input event is the clearing of the old value. Each character then brings keydown,
    // input and keyup, and change comes once, before Enter. Enter is the only key with a keypress.
    // The submit is trusted because the browser raises it for the form.
    EXPECT_EQ(evaluate("events.join(' ')").toString(),
        "focus:input:trusted input:input "
        "keydown:input:h input:input keyup:input:h keydown:input:é input:input keyup:input:é "
        "change:input keydown:input:Enter keypress:input:Enter keyup:input:Enter submit:form:trusted");

    // The log's submit handler prevented the default action, so the page and its ids are still
    // there for a second round.
    evaluate("events = []; 1");
    ASSERT_TRUE(
        finishOnVirtualTime(clock, browser->typeText(idOf(page, "Loose"), QStringLiteral("x"), true)));
    // Clearing sends an input event even though this field was empty from the start.
    EXPECT_EQ(evaluate("events.join(' ')").toString(),
        "focus:input:trusted input:input keydown:input:x input:input keyup:input:x "
        "change:input keydown:input:Enter keypress:input:Enter keyup:input:Enter")
        << "outside a form: only the events";
}

TEST_F(PageActions, TypingCountsAndPacesUserCharacters)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    open("/long", fixturePage("<textarea aria-label=Notes></textarea>"));
    const PageState page = read();
    QString text;
    // Every tenth character is a thumb with a skin tone: two code points and four UTF-16 units,
    // but one character to the user. 150 are offered, 30 more than get typed.
    for (int i = 0; i < 150; ++i)
        text += i % 10 == 0 ? QStringLiteral("\U0001F44D\U0001F3FD") : QStringLiteral("x");
    ASSERT_TRUE(finishOnVirtualTime(clock, browser->typeText(idOf(page, "Notes"), text, false)));
    const QString typed = evaluate("document.querySelector('textarea').value").toString();
    // Being a prefix shows that the order was kept. The length, 108 letters and 12 × 4 emoji units
    // or 156 in all, shows that the limit counts user characters and not units.
    EXPECT_EQ(typed, text.left(typed.size()));
    EXPECT_EQ(typed.size(), 120 + 12 * 3) << "120 user characters, 12 of them four-unit emoji";
    // Each typed character is followed by a wait of 45 ms, the last one too, which makes 5.4 s.
    EXPECT_NEAR(clock.elapsed(), 120 * 0.045, 1e-6);
}

TEST_F(PageActions, TypingIntoAnEditableRegionInsertsText)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    open("/editable",
        fixturePage(
            "<div contenteditable aria-label=Editor style='min-height:40px'><b>old</b></div>" + eventLog));
    const PageState page = read();
    // With a single control on the page its id is 0, which the typing below uses directly.
    ASSERT_EQ(page.elements.size(), 1);
    EXPECT_EQ(page.elements[0].role, "textbox");
    ASSERT_TRUE(finishOnVirtualTime(clock, browser->typeText(0, QStringLiteral("new"), false)));
    EXPECT_EQ(evaluate("document.querySelector('[contenteditable]').innerText.trim()").toString(), "new");
    EXPECT_FALSE(evaluate("events.join(' ')").toString().contains("keydown")) << "no key events";
}

TEST_F(PageActions, GoneAfterANavigation)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    open("/before", fixturePage("<button>Here</button>"));
    ASSERT_EQ(read().elements.size(), 1);
    open("/after", fixturePage("<p>New page</p>"));
    // The new page is not read, so id 0 can only mean the button that went away with the old one.
    EXPECT_FALSE(finish(browser->click(0)));
    EXPECT_FALSE(finish(browser->elementRect(0)));
    EXPECT_FALSE(finishOnVirtualTime(clock, browser->typeText(0, "abc", false)));
    const double before = clock.elapsed();
    EXPECT_FALSE(finishOnVirtualTime(clock, browser->scrollIntoView(0)));
    EXPECT_DOUBLE_EQ(clock.elapsed() - before, 1.1);
}

TEST_F(PageActions, RectScrollIntoViewAndSignature)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    // Band reaches from 100 to 750 in a view 800 high, Low lies far below it, and Menu changes its
    // own aria-expanded when clicked, which gives the signature something to notice.
    open("/rect", fixturePage(R"html(
        <div style="height:3000px">
          <button style="position:absolute;top:100px;left:10px;height:650px">Band</button>
          <button style="position:absolute;top:2000px;left:10px;width:80px;height:30px">Low</button>
          <button aria-expanded=false onclick="this.setAttribute('aria-expanded','true')"
                  style="position:absolute;top:10px;left:400px">Menu</button>
        </div>)html"));
    const PageState page = read();
    const auto rect = finish(browser->elementRect(idOf(page, "Low")));
    ASSERT_TRUE(rect);
    // Nothing has scrolled yet, so the numbers are the ones in the style, whether counted from the
    // view or from the page.
    EXPECT_EQ(*rect, QRectF(10, 2000, 80, 30));

    EXPECT_TRUE(finishOnVirtualTime(clock, browser->scrollIntoView(idOf(page, "Band"))));
    EXPECT_EQ(evaluate("scrollY").toDouble(), 0) << "already in the band (100 … 750 of 800)";
    EXPECT_TRUE(finishOnVirtualTime(clock, browser->scrollIntoView(idOf(page, "Low"))));
    // The engine scrolls in real time, which the virtual clock does not speed up, so the position
    // has to be polled. Centring Low means about 2000 + 15 - 400 = 1615, well past 1000.
    EXPECT_TRUE(waitUntil([&] { return evaluate("scrollY").toDouble() > 1000; })) << "centred, smoothly";

    // An unchanged page has to give the same signature twice, or a difference after an action
    // would mean nothing.
    const QString first = finish(browser->pageSignature());
    EXPECT_EQ(finish(browser->pageSignature()), first);
    EXPECT_TRUE(first.startsWith(server->url("/rect").toString() + "|Fixture|"));
    EXPECT_TRUE(first.endsWith("|0"));
    ASSERT_TRUE(finish(browser->click(idOf(page, "Menu"))));
    const QString second = finish(browser->pageSignature());
    // The click focused the button and expanded it, and the end of the signature went from 0 to
    // BUTTON|1.
    EXPECT_TRUE(second.endsWith("BUTTON|1")) << second.toStdString();
}
