/*
 * Checks the decoding side of page automation without a browser: mending the text a script
 * returns, turning it into pages, elements and site scans, writing these out again, and building
 * the script call. The reader's answer is decoded leniently, with a fallback for each field,
 * whereas a single element or a site scan is refused as soon as one required part is wrong. The
 * strict tests start from one complete JSON document and apply a small patch per case, so that a
 * failure points to a single rule.
 */
#include "automation/PageScripts.h"
#include "automation/PageState.h"
#include "automation/ScriptAnswer.h"
#include "automation/SiteScan.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tavelo;

TEST(ScriptAnswer, MendsOnlyLoneSurrogateEscapes)
{
    // The raw strings hold JSON text with its escapes still unparsed. Mending works at this stage
    // because a strict JSON parser such as nlohmann's rejects a lone surrogate escape and with it
    // the whole text.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { R"("ab\ud83d")", R"("ab\ufffd")" }, // high half cut off at the end
        { R"("\ud83d\ude00")", R"("\ud83d\ude00")" }, // a valid pair stays
        { R"("\uD83D\uDE00x")", R"("\uD83D\uDE00x")" }, // upper-case hex too
        { R"("\ude00a")", R"("\ufffda")" }, // a low half alone
        { R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")" }, // lone high before a pair
        { R"("\\ud83d")", R"("\\ud83d")" }, // an escaped backslash, not an escape
        { R"("\u00e9\n")", R"("\u00e9\n")" }, // other escapes untouched
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mendLoneSurrogates(c.in), QByteArray(c.out)) << c.in;
    }
}

TEST(ScriptAnswer, ParsesAnswerWithEmojiCutInHalf)
{
    // A 79-unit label followed by an emoji, cut at 80 units by the reader.
    const QString answer = QStringLiteral(R"({"title":"t","url":"u","dialog":false,"text":"",)"
                                          R"("elements":[{"id":0,"role":"button","label":"%1\ud83d",)"
                                          R"("extra":"","where":"main","x":1,"y":2,"w":3,"h":4}]})")
                               .arg(QString(79, QLatin1Char('a')));
    // Getting a page at all shows that the answer is mended before it is parsed; otherwise one cut
    // emoji would cost every control on the page.
    const auto page = pageStateFromReaderAnswer(answer, QStringLiteral("fallback"));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->elements.size(), 1);
    // The lone half becomes exactly one U+FFFD, so the label still has 80 units, 79 letters and
    // the replacement.
    EXPECT_EQ(page->elements[0].label, QString(79, QLatin1Char('a')) + QChar(0xFFFD));
}

TEST(PageElement, DecodesStrictly)
{
    // The coordinates mix 1.5 with whole numbers on purpose, as both are accepted there. The id is
    // stricter: 3.5 is refused below.
    const nlohmann::json complete = nlohmann::json::parse(
        R"({"id":3,"role":"link","label":"Docs","extra":"/docs","where":"top bar","x":1.5,"y":2,"w":30,"h":20})");
    const auto element = pageElementFromJson(complete);
    ASSERT_TRUE(element);
    EXPECT_EQ(
        *element, (PageElement { 3, "link", "Docs", "/docs", QStringLiteral("top bar"), 1.5, 2, 30, 20 }));
    EXPECT_EQ(pageElementFromJson(toJson(*element)), element);

    struct Case {
        const char* change; // a JSON patch applied to the complete element
        bool decodes;
        std::optional<QString> where;
    };
    // Only "where" may be absent or null, and both decode to nullopt, but a number there is still
    // an error. Unknown keys are ignored. An "extra" of null is refused, although an empty string
    // would do.
    const Case cases[] = {
        { R"([{"op":"remove","path":"/where"}])", true, std::nullopt },
        { R"([{"op":"replace","path":"/where","value":null}])", true, std::nullopt },
        { R"([{"op":"add","path":"/other","value":1}])", true, QStringLiteral("top bar") },
        { R"([{"op":"remove","path":"/label"}])", false, std::nullopt },
        { R"([{"op":"replace","path":"/id","value":"3"}])", false, std::nullopt },
        { R"([{"op":"replace","path":"/id","value":3.5}])", false, std::nullopt },
        { R"([{"op":"replace","path":"/x","value":"1"}])", false, std::nullopt },
        { R"([{"op":"replace","path":"/where","value":5}])", false, std::nullopt },
        { R"([{"op":"replace","path":"/extra","value":null}])", false, std::nullopt },
    };
    for (const Case& c : cases) {
        // patch returns a changed copy, so every case starts again from the complete element.
        const auto decoded = pageElementFromJson(complete.patch(nlohmann::json::parse(c.change)));
        ASSERT_EQ(decoded.has_value(), c.decodes) << c.change;
        if (decoded) {
            EXPECT_EQ(decoded->where, c.where) << c.change;
        }
    }
    // An unset "where" is left out of the JSON rather than written as null.
    EXPECT_FALSE(toJson(PageElement {}).contains("where"));
}

TEST(PageState, FieldsFallBackOneByOne)
{
    // Title and dialog have the wrong type and url is missing, yet each falls back alone and the
    // text survives. The list of elements counts as one field: its second entry has nothing but an
    // id, so the complete first one is lost with it.
    const auto page = pageStateFromReaderAnswer(
        QStringLiteral(
            R"({"title":5,"dialog":"yes","text":"Hello",)"
            R"("elements":[{"id":0,"role":"button","label":"A","extra":"","x":0,"y":0,"w":9,"h":9},{"id":1}]})"),
        QStringLiteral("http://noted/"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://noted/");
    EXPECT_EQ(page->title, "");
    EXPECT_FALSE(page->hasDialog);
    EXPECT_EQ(page->visibleText, "Hello");
    EXPECT_TRUE(page->elements.isEmpty()) << "one bad entry empties the list";

    // A text that is no JSON object has no fields to fall back on, so there is no page at all.
    EXPECT_FALSE(pageStateFromReaderAnswer(QStringLiteral("[1,2]"), {}));
    EXPECT_FALSE(pageStateFromReaderAnswer(QStringLiteral("{not json"), {}));
}

TEST(PageState, DumpText)
{
    PageState page;
    page.url = "http://a.test/";
    page.title = "A";
    page.hasDialog = true;
    page.elements = { PageElement { 0, "button", "Save", "", QStringLiteral("dialog"), 0, 0, 1, 1 },
        PageElement { 1, "link", "Docs", "/docs, selected", std::nullopt, 0, 0, 1, 1 } };
    page.visibleText = "line one\nline two";
    // Empty parts keep their separators. Save has no extra, so its line ends in a space, and Docs
    // has no region, so two spaces follow its number.
    EXPECT_EQ(pageDumpText(page),
        QStringLiteral("URL: http://a.test/\nTitle: A\nDialog open: true\n\n"
                       "[0] dialog · button · Save \n"
                       "[1]  · link · Docs /docs, selected\n\n"
                       "TEXT:\nline one\nline two"));
    EXPECT_EQ(pageDumpText(PageState {}), QStringLiteral("URL: \nTitle: \nDialog open: false\n\n\nTEXT:\n"));
}

TEST(SiteScan, DecodesStrictlyAndWritesKeysInOrder)
{
    const nlohmann::json complete = nlohmann::json::parse(R"({
        "url":"http://a.test/","title":"A","description":"d","pageHeight":2400.5,
        "sections":[{"title":"Intro","top":0,"height":600,"anchor":"intro","text":"Hi"}],
        "links":[{"label":"Pricing","href":"http://a.test/pricing"}]})");
    const auto scan = siteScanFromJson(complete);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->pageHeight, 2400.5);
    ASSERT_EQ(scan->sections.size(), 1);
    EXPECT_EQ(scan->sections[0].anchor, "intro");
    ASSERT_EQ(scan->links.size(), 1);
    EXPECT_EQ(scan->links[0].href, "http://a.test/pricing");
    // Compared as text because the order of the keys matters. The default nlohmann object would
    // sort them by name, so toJson has to build an ordered one. Whole numbers come back as 0.0 and
    // 600.0 since the fields are floating point.
    EXPECT_EQ(toJson(*scan).dump(),
        R"({"url":"http://a.test/","title":"A","description":"d","pageHeight":2400.5,)"
        R"("sections":[{"title":"Intro","top":0.0,"height":600.0,"anchor":"intro","text":"Hi"}],)"
        R"("links":[{"label":"Pricing","href":"http://a.test/pricing"}]})");

    // One flaw deep inside, such as a section without its anchor or a link with a null label,
    // refuses the whole scan; nothing is dropped or replaced by a default.
    for (const char* change :
        { R"([{"op":"remove","path":"/links"}])", R"([{"op":"remove","path":"/description"}])",
            R"([{"op":"replace","path":"/pageHeight","value":"2400"}])",
            R"([{"op":"remove","path":"/sections/0/anchor"}])",
            R"([{"op":"replace","path":"/links/0/label","value":null}])" }) {
        EXPECT_FALSE(siteScanFromJson(complete.patch(nlohmann::json::parse(change)))) << change;
    }
}

TEST(PageScripts, ArgumentsAreJsonEncodedIntoTheCall)
{
    // The text holds a quote, a backslash and a line break, each of which would break the string
    // literal in the script if it were pasted in as it stands.
    const QString call = pageScriptCall(
        QStringLiteral("typeCharacterScript"), qint64(12), QStringLiteral("\"é\\\n</script>"));
    EXPECT_TRUE(call.startsWith(QStringLiteral("/* typeCharacterScript */ (function () {")));
    // The id is written as a bare number and the text as a JSON string. Only the quote, the
    // backslash and the line break are escaped; é and the tag pass unchanged.
    EXPECT_TRUE(call.endsWith(QStringLiteral(")(12,\"\\\"é\\\\\\n</script>\");\n})()")))
        << qPrintable(call.right(60));
    EXPECT_TRUE(call.contains(QStringLiteral("function deepestAt"))) << "the shared helpers come along";
}
