#include "WebEngineFixture.h"

#include <QHash>

using namespace tavelo;
using namespace tavelo::test;

namespace {

using PageReader = WebEngineTest;

QHash<QString, PageElement> byLabel(const PageState& page)
{
    QHash<QString, PageElement> result;
    for (const PageElement& element : page.elements)
        result.insert(element.label, element);
    return result;
}

} // namespace

TEST_F(PageReader, ListsTheFirst260ControlsWithShadowContentAfterItsHost)
{
    QByteArray body = "<button>B0</button><div id=host></div>";
    for (int i = 1; i < 300; ++i)
        body += "<button>B" + QByteArray::number(i) + "</button>";
    body += "<script>const root = document.getElementById('host').attachShadow({mode: 'open'});"
            "root.innerHTML = '<button>S0</button><button>S1</button>';</script>";
    open("/buttons", fixturePage(body));

    const PageState page = read();
    ASSERT_EQ(page.elements.size(), 260);
    QStringList labels;
    for (int i = 0; i < page.elements.size(); ++i) {
        EXPECT_EQ(page.elements[i].id, i);
        labels.append(page.elements[i].label);
    }
    EXPECT_EQ(labels.mid(0, 4), (QStringList { "B0", "S0", "S1", "B1" }));
    EXPECT_EQ(labels.last(), "B257");
    EXPECT_EQ(page.elements[0].role, "button");
    EXPECT_EQ(page.title, "Fixture");
    EXPECT_EQ(page.url, server->url("/buttons").toString());
    EXPECT_EQ(evaluate("window.__tvEls.length").toInt(), 260);
}

TEST_F(PageReader, CandidateVisibilityAndCoverRules)
{
    open("/rules", fixturePage(R"(
        <a id=plain>Plain anchor</a>
        <a role=button>Role anchor</a>
        <input type=hidden value=secret>
        <input type=checkbox aria-label="Opt in" style="opacity:0">
        <button style="opacity:0">Ghost</button>
        <button disabled>Disabled</button>
        <button aria-hidden=true>Hidden from readers</button>
        <div onclick="void 0" style="width:40px;height:40px"></div>
        <input type=text>
        <div tabindex=0>Focusable</div>
        <div tabindex=-1>Unfocusable</div>
        <button style="position:absolute;top:300px;left:300px">Under</button>
        <div style="position:absolute;top:280px;left:280px;width:200px;height:100px;background:#eee"></div>
        <button style="position:absolute;top:2000px;left:400px">Far</button>
        <p style="position:absolute;top:2100px"><a href="/prose">In prose</a></p>
        <button style="position:absolute;top:30px;left:600px" aria-expanded=true aria-pressed=true>Menu</button>
    )"));
    const PageState page = read();
    const auto controls = byLabel(page);
    for (const char* absent : { "Plain anchor", "secret", "Ghost", "Disabled", "Hidden from readers", "Under",
             "In prose", "Unfocusable" }) {
        EXPECT_FALSE(controls.contains(absent)) << absent;
    }
    EXPECT_EQ(controls.value("Role anchor").role, "link");
    EXPECT_EQ(controls.value("Opt in").role, "input:checkbox");
    EXPECT_EQ(controls.value("Focusable").role, "div");
    EXPECT_TRUE(controls.contains("")) << "a nameless text input is listed";
    EXPECT_EQ(controls.value("").role, "input:text");
    EXPECT_EQ(page.elements.size(), 6);

    const PageElement far = controls.value("Far");
    EXPECT_EQ(far.extra, "below (scroll)");
    EXPECT_EQ(far.where, QStringLiteral("main"));
    EXPECT_EQ(far.y, 2000);
    EXPECT_EQ(controls.value("Menu").where, QStringLiteral("top bar"));
    EXPECT_EQ(controls.value("Menu").extra, "selected, open") << "aria-pressed counts as selected";
    EXPECT_FALSE(page.hasDialog);
}

TEST_F(PageReader, Labels)
{
    open("/labels", fixturePage(R"(
        <button aria-label="Close">×</button>
        <button aria-label="Save changes">Save</button>
        <button aria-label="btn_save">Save draft</button>
        <button><svg class="lucide lucide-settings" width=20 height=20></svg></button>
        <button><svg class="lucide-icon lucide-trash-2" width=20 height=20></svg></button>
        <a href="/docs/getting-started?x=1#top"><img src="data:," width=20 height=20></a>
        <a href="/files/%E0%A4%A"><span style="display:inline-block;width:20px;height:20px"></span></a>
        <span id=caption>Email address</span><input aria-labelledby="caption missing">
        <label for=name>Your name</label><input id=name placeholder="Jane">
        <input placeholder="Search docs">
        <ul><li><input type=checkbox> Remember me</li></ul>
        <button>After the broken link</button>
    )"));
    const PageState page = read();
    QStringList labels;
    for (const PageElement& element : page.elements)
        labels.append(element.label);
    EXPECT_EQ(labels,
        (QStringList { "Close — ×", "Save changes", "Save draft", "settings (icon)", "trash 2 (icon)",
            "getting started", "Email address", "Your name", "Search docs", "Remember me",
            "After the broken link" }));
    const auto controls = byLabel(page);
    EXPECT_EQ(controls.value("getting started").extra, "/docs/getting-started?x=1#top");
    EXPECT_EQ(controls.value("Your name").extra, "placeholder: Jane");
}

TEST_F(PageReader, AnOpenDialogGivesTheOnlyTextAndNoOffscreenControls)
{
    open("/dialog", fixturePage(R"(
        <p>Behind the dialog</p>
        <button style="position:absolute;top:2000px">Far away</button>
        <div role=dialog style="position:fixed;top:100px;left:100px;width:400px;height:200px;background:#fff">
          <p>Delete this file?</p><button>Delete</button>
        </div>
    )"));
    const PageState page = read();
    EXPECT_TRUE(page.hasDialog);
    EXPECT_EQ(page.visibleText, "Delete this file?\nDelete");
    ASSERT_EQ(page.elements.size(), 1);
    EXPECT_EQ(page.elements[0].label, "Delete");
    EXPECT_EQ(page.elements[0].where, QStringLiteral("dialog"));
}

TEST_F(PageReader, ChildrenTextComesBeforeTheNodesOwnText)
{
    open("/text",
        fixturePage("<p>Hello <b>world</b></p><p style='display:none'>Hidden text</p>"
                    "<p style='position:absolute;top:3000px'>Far text</p><script>var x = 'no';</script>"));
    EXPECT_EQ(read().visibleText, "world\nHello");
}

TEST_F(PageReader, AnEmojiCutAtTheLabelLimitKeepsTheReading)
{
    const QByteArray label = QByteArray(79, 'a') + "\xF0\x9F\x98\x80 tail";
    open("/emoji", fixturePage("<button>" + label + "</button><button>Second</button>"));
    const PageState page = read();
    ASSERT_EQ(page.elements.size(), 2);
    EXPECT_EQ(page.elements[0].label, QString(79, QLatin1Char('a')) + QChar(0xFFFD));
    EXPECT_EQ(page.elements[1].label, "Second");
}

TEST_F(PageReader, AFailedScriptGivesAnEmptyReadingWithTheAddressAndAScreenshot)
{
    open("/broken",
        fixturePage("<button>Never read</button><script>JSON.stringify = () => { throw 1; };</script>"));
    const PageState page = finish(browser->readPage(true));
    EXPECT_EQ(page.url, server->url("/broken").toString());
    EXPECT_TRUE(page.title.isEmpty());
    EXPECT_TRUE(page.elements.isEmpty());
    ASSERT_TRUE(page.screenshotJPEG);
    const QImage shot = QImage::fromData(*page.screenshotJPEG, "JPEG");
    EXPECT_EQ(shot.size(), QSize(1024, 640));
}

TEST_F(PageReader, NeverReadsTheValueOfASecretField)
{
    open("/secrets", fixturePage(R"(
        <label for=email>Email</label><input id=email>
        <label for=pw>Password</label><input id=pw type=password>
        <input id=shown type=text autocomplete="current-password" placeholder="Password again">
        <input id=card autocomplete="cc-number" name=card>
        <input id=code aria-label="Code" autocomplete="one-time-code">
    )"));
    evaluate("for (const id of ['pw', 'shown', 'card', 'code']) document.getElementById(id).value = "
             "'hunter2-' + id;"
             "document.getElementById('email').value = 'jane@example.com'; true");

    const QString answer = evaluate(pageScriptCall(QStringLiteral("pageReaderScript"))).toString();
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_FALSE(answer.contains("hunter2")) << answer.toStdString();
    QStringList labels;
    for (const PageElement& element : read().elements)
        labels.append(element.label);
    EXPECT_EQ(labels, (QStringList { "Email — jane@example.com", "Password", "Password again", "", "Code" }))
        << "an ordinary field still shows what it holds";
}

TEST_F(PageReader, ADialogIsOpenOnlyWhenItIsShownOnScreen)
{
    const QByteArray page = R"(
        <div style="padding:200px 400px"><p>Pricing plans</p><button>Buy now</button></div>
        <div role=dialog style="position:fixed;top:0;right:-420px;width:400px;height:600px">
          <p>Your cart is empty</p><button>Checkout</button></div>
        <div role=dialog style="position:fixed;top:500px;left:800px;width:400px;height:200px;opacity:0"></div>
        <dialog style="display:block;position:absolute;top:2400px;width:400px;height:200px">
          <p>Far below</p></dialog>
    )";
    open("/cart", fixturePage(page));
    const PageState closed = read();
    EXPECT_FALSE(closed.hasDialog);
    EXPECT_EQ(closed.visibleText, "Pricing plans\nBuy now");
    ASSERT_EQ(closed.elements.size(), 1);
    EXPECT_EQ(closed.elements[0].label, "Buy now");
    EXPECT_EQ(closed.elements[0].where, QStringLiteral("main"));

    // The same panel slid in is an open dialog.
    evaluate("document.querySelector('[role=dialog]').style.right = '0px'; true");
    const PageState opened = read();
    EXPECT_TRUE(opened.hasDialog);
    EXPECT_EQ(opened.visibleText, "Your cart is empty\nCheckout");
}

TEST_F(PageReader, PlacesComeFromTheHoldingPartOfThePageFirst)
{
    struct Case {
        const char* name;
        QByteArray body;
        QString where; // of the one button or link
    };
    const QList<Case> cases {
        { "the first item of a side menu",
            "<nav style='position:absolute;top:0;left:0;width:220px;height:780px'><a "
            "href=/inbox>Inbox</a></nav>",
            "left menu" },
        { "a fixed side panel",
            "<div "
            "style='position:fixed;top:0;left:0;width:240px;height:100%'><button>Settings</button></div>",
            "left menu" },
        { "a main-area button near the left edge",
            "<main style='padding:100px 16px'><button>New invoice</button></main>", "main" },
        { "a tall header's button below 64 px",
            "<header style='height:120px;padding-top:80px'><button>Pricing</button></header>", "top bar" },
        { "a fixed bar at the top",
            "<div "
            "style='position:fixed;top:0;left:0;right:0;height:110px;padding-top:80px'><button>Save</"
            "button></div>",
            "top bar" },
        { "a header inside an article is no top bar",
            "<article><header "
            "style='height:120px;padding-top:80px'><button>Share</button></header></article>",
            "left menu" },
        { "nothing around it: by position",
            "<button style='position:absolute;top:300px;left:20px'>Plain</button>", "left menu" },
        { "nothing around it, at the top",
            "<button style='position:absolute;top:20px;left:600px'>Top</button>", "top bar" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open("/places", fixturePage(c.body));
        const PageState page = read();
        ASSERT_EQ(page.elements.size(), 1);
        EXPECT_EQ(page.elements[0].where, c.where);
    }
}

TEST_F(PageReader, SwitchesListsAndPressedButtons)
{
    open("/controls", fixturePage(R"(
        <label style="display:inline-flex;align-items:center;gap:8px">
          <input id=dark type=checkbox checked style="position:absolute;opacity:0;width:0;height:0">
          <span style="display:inline-block;width:36px;height:20px;background:#888"></span> Dark mode</label>
        <input type=checkbox role=switch aria-label="Email alerts">
        <div><span>Weekly digest</span>
          <button role=switch aria-checked=false style="width:36px;height:20px"></button>
          <button>Reset all</button></div>
        <label for=plan>Plan</label><select id=plan><option>Monthly</option><option selected>Yearly</option></select>
        <select aria-label="Currency"><option>EUR</option></select>
        <button aria-pressed=true>Bold</button>
    )"));
    const PageState page = read();
    struct Expected {
        QString label;
        QString role;
        QString extra;
    };
    const QList<Expected> expected {
        { "Dark mode", "input:checkbox", "selected" },
        { "Email alerts", "switch", "" },
        { "Weekly digest", "switch", "" },
        { "Reset all", "button", "" },
        { "Plan", "select", "chosen: Yearly" },
        { "Currency", "select", "chosen: EUR" },
        { "Bold", "button", "selected" },
    };
    ASSERT_EQ(page.elements.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.elements[i].label, expected[i].label);
        EXPECT_EQ(page.elements[i].role, expected[i].role);
        EXPECT_EQ(page.elements[i].extra, expected[i].extra);
    }

    // The listed label is what takes the click, and it flips the hidden checkbox.
    EXPECT_TRUE(finish(browser->click(0)));
    EXPECT_FALSE(evaluate("document.getElementById('dark').checked").toBool());
}
