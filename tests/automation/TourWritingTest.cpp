/*
 * Checks the steps that turn scanned pages into a narrated tour: writing a brief, choosing the
 * sections to stop at and writing one spoken line for each stop. A ScriptedPlanner stands in for
 * the language model; it hands out prepared answers and keeps the calls, so a test can compare the
 * exact request as well as the result. The functions under test are coroutines, and
 * QCoro::waitFor() runs each to its end before the checks. The rules that need no planner, such as
 * candidates, fallback picks and prices, are tested directly.
 */
#include "automation/TourWriting.h"

#include "automation/CleanNarration.h"
#include "automation/QtPrinters.h"
#include "automation/ReplyWork.h"
#include "automation/TourTopics.h"
#include "support/ScriptedPlanner.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <tuple>

using namespace tavelo;
using tavelo::test::ScriptedPlanner;

namespace {

// The default text of 400 characters is long enough to keep a section among the candidates even as
// the last on its page, so only tests about text length need to set it. The default height of 300
// ends a section before the next one where tests place them 500 apart, so neither encloses the
// other.
SiteSection makeSection(const QString& title, double top,
    const QString& text = QString(400, QLatin1Char('x')), double height = 300, const QString& anchor = {})
{
    SiteSection section;
    section.title = title;
    section.top = top;
    section.height = height;
    section.anchor = anchor;
    section.text = text;
    return section;
}

// All pages share one title and description. They stand in the expected brief request, so changing
// them here changes those strings too.
SiteScan makePage(const QString& url, QList<SiteSection> sections)
{
    SiteScan page;
    page.url = url;
    page.title = QStringLiteral("Acme");
    page.description = QStringLiteral("Invoices for freelancers.");
    page.sections = std::move(sections);
    return page;
}

const QString startUrl = QStringLiteral("https://acme.test/");
const QString pricingUrl = QStringLiteral("https://acme.test/pricing");

// Comparing titles in order checks both which sections were picked and how they were sorted.
QStringList titlesOf(const QList<TourCandidate>& stops)
{
    QStringList titles;
    for (const TourCandidate& stop : stops)
        titles.append(stop.section.title);
    return titles;
}

// Runs one pick or one line against scripted answers. GoogleTest creates a new object for each
// test, so calls and failures add up within a test but not from one test to the next.
class TourWriting : public ::testing::Test {
protected:
    // The brief is passed empty, which is why the expected request has a bare "Product: " line.
    // The answer is given even where the planner shouldn't be asked; the test then checks that no
    // call was made.
    QStringList pick(const QList<SiteScan>& pages, const QString& answer, int max, const QString& goal = {})
    {
        planner.answerInOrder({ answer });
        return titlesOf(QCoro::waitFor(pickTourSections(planner, pages, goal, QString(), max, record)));
    }
    // Two answers let a test follow the second try: the first is the reply to be turned down, the
    // other the reply to the repeated request. Passing std::nullopt leaves out the part about the
    // section on screen.
    QString line(TourLineKind kind, QList<ScriptedPlanner::Answer> answers, const QStringList& said = {},
        std::optional<SiteSection> section = makeSection(QStringLiteral("Plans"), 0))
    {
        planner.answerInOrder(std::move(answers));
        return QCoro::waitFor(writeTourLine(
            planner, kind, QStringLiteral("Product: Acme"), std::move(section), {}, said, record));
    }

    ScriptedPlanner planner;
    // Failed planner calls are noted here by the functions under test, which themselves return an
    // empty text instead of an error.
    PlannerFailures record;
};

} // namespace

// The instructions are written out in full a second time, so no word of them can change unnoticed.
// Whoever edits one has to edit this copy and its length as well.
TEST(TourTexts, SystemTextsWholeAndByLength)
{
    const QString brief = QStringLiteral(
        "You read the text of a product's website and write a short factual brief for the narrator of its "
        "demo "
        "video. Use only facts in the text; never invent features, numbers or prices. Reply in plain lines, "
        "at "
        "most 110 words:\nProduct: name, and what it does in one line\nFor: who it is for\nFeatures: the 4 "
        "to 6 "
        "most important features, comma separated\nPricing: prices and plans exactly as written, or \"not "
        "stated\"\nDifferent: how it compares with alternatives, if the site says");
    const QString sections = QStringLiteral(
        "You plan the order of a short product demo video that tours a website. From the numbered sections, "
        "pick "
        "the ones that best explain the product, in a natural order: the first section (the hero) first, "
        "then "
        "what it does and its key features, then proof or comparisons, then pricing near the end. Skip "
        "navigation, footers, legal text, FAQs, sign-up forms and repeated calls to action unless the viewer "
        "asked for them. Reply with only JSON: {\"stops\": [section numbers]}.");
    const QString opening
        = QStringLiteral("You are the narrator of a polished product demo video. Write ONE spoken opening "
                         "sentence of 14 to 26 "
                         "words: name the product and say what it does, using only facts given. Don't "
                         "mention the price. Natural "
                         "and confident. No markdown or quotes. Reply with the sentence only.");
    // The twelve sentences are joined with single spaces, so none of them may end in a space of
    // its own.
    const QString sectionLine = QStringList{
        QStringLiteral("You are the narrator of a polished product demo video."),
        QStringLiteral("Write ONE spoken sentence of 14 to 28 words about the part of the website now on screen, "
                       "using only facts from the section text: what it does, a concrete feature, a number, a "
                       "price or how it compares."),
        QStringLiteral("Say what is specific to THIS section; mention the price only if the section is about "
                       "pricing or cost."),
        QStringLiteral("Never repeat a fact from the earlier lines."),
        QStringLiteral("Never claim speed or numbers the text doesn't state, and don't exaggerate (no "
                       "\"perfectly\", \"instantly\", \"real-time\")."),
        QStringLiteral("Never calculate percentages or totals yourself; quote numbers exactly as written."),
        QStringLiteral("Talk to the viewer as \"you\"."),
        QStringLiteral("Sound natural, confident and specific."),
        QStringLiteral("Start differently from the earlier lines."),
        QStringLiteral("Never start with \"This section\", \"Here\", \"Now\", \"This is\" or \"You're seeing\"."),
        QStringLiteral("No lists, markdown or quotation marks."),
        QStringLiteral("Reply with the sentence only."),
    }.join(QLatin1Char(' '));
    const QString callToAction
        = QStringLiteral("You are the narrator of a product demo video. Write ONE short spoken call to "
                         "action of 8 to 16 words "
                         "that names the product and how to get started, using only facts given (for example "
                         "the price or a free "
                         "download). No markdown or quotes. Reply with the sentence only.");

    EXPECT_EQ(tourBriefSystemText(), brief);
    EXPECT_EQ(sectionPickSystemText(), sections);
    EXPECT_EQ(tourLineSystemText(TourLineKind::opening), opening);
    EXPECT_EQ(tourLineSystemText(TourLineKind::sectionLine), sectionLine);
    EXPECT_EQ(tourLineSystemText(TourLineKind::callToAction), callToAction);
    // The lengths also catch a slip made in both copies, such as a space lost between two joined
    // literals.
    EXPECT_EQ(tourBriefSystemText().size(), 469);
    EXPECT_EQ(sectionPickSystemText().size(), 466);
    EXPECT_EQ(tourLineSystemText(TourLineKind::opening).size(), 271);
    EXPECT_EQ(tourLineSystemText(TourLineKind::sectionLine).size(), 858);
    EXPECT_EQ(tourLineSystemText(TourLineKind::callToAction).size(), 267);
}

// The budget sets two limits. A section is cut to a sixth of it, 5000 / 6 = 833 and 2600 / 6 =
// 433, and the text of the whole site to twice the budget, 10000 and 5200.
TEST_F(TourWriting, BriefRequestCutsByTheTextBudget)
{
    for (const auto& [budget, sectionCut, siteCut] :
        { std::tuple { 5000, 833, 10000 }, std::tuple { 2600, 433, 5200 } }) {
        ScriptedPlanner budgeted(budget);
        // The answer carries the markdown signs that the brief has to lose. Only the signs go: the
        // space after "#" stays in front of "For:", while the spaces and line break at the very
        // end are trimmed.
        budgeted.answerInOrder({ QStringLiteral("**Product:** Acme\n# For: `freelancers`  \n") });
        QList<SiteSection> sections;
        // Each section repeats a letter of its own, from a to t, so a wrong order or a cut at the
        // wrong place shows in the comparison.
        for (int i = 0; i < 20; ++i)
            sections.append(
                makeSection(QStringLiteral("S%1").arg(i), i, QString(1000, QChar(char16_t(u'a' + i)))));
        const QList<SiteScan> pages = { makePage(startUrl, sections) };

        EXPECT_EQ(QCoro::waitFor(writeBrief(budgeted, pages, {}, record)),
            QStringLiteral("Product: Acme\n For: freelancers"));

        // The expected text is built with the section cut already made, and the site cut comes
        // last. The order matters: 20 sections of 833 characters still make 16660, well over
        // 10000.
        QString site = QStringLiteral("PAGE Acme (https://acme.test/)\nInvoices for freelancers.\n");
        for (int i = 0; i < 20; ++i) {
            site += QStringLiteral("## S%1\n").arg(i) + QString(sectionCut, QChar(char16_t(u'a' + i)))
                + QLatin1Char('\n');
        }
        // If the text fitted the limit, left() would change nothing and the site cut would go
        // untested.
        ASSERT_GT(site.size(), siteCut);
        ASSERT_EQ(budgeted.calls().size(), 1);
        const ScriptedPlanner::Call& call = budgeted.calls().first();
        EXPECT_EQ(call.user,
            QStringLiteral("What the viewer wants to see: a full overview\n\nWebsite text:\n")
                + site.left(siteCut));
        EXPECT_EQ(call.system, tourBriefSystemText());
        EXPECT_EQ(call.maxTokens, 260);
        EXPECT_FALSE(call.screenshot);
    }
}

// A goal takes the place of "a full overview" in the request. The planner's failure doesn't stop
// the caller: the brief is empty, and the failure is found in the record.
TEST_F(TourWriting, BriefNamesTheGoalAndIsEmptyOnFailure)
{
    planner.answerInOrder({ PlannerFailure(TransportError::timedOut()) });
    const QList<SiteScan> pages
        = { makePage(startUrl, {}), makePage(pricingUrl, { makeSection("Plans", 0, "$9") }) };
    EXPECT_EQ(QCoro::waitFor(writeBrief(planner, pages, QStringLiteral("the pricing"), record)), QString());
    // A page without sections still gives its heading and description, and the pages follow one
    // another in the order of the list.
    EXPECT_EQ(planner.calls().first().user,
        QStringLiteral("What the viewer wants to see: the pricing\n\nWebsite text:\n"
                       "PAGE Acme (https://acme.test/)\nInvoices for freelancers.\n"
                       "PAGE Acme (https://acme.test/pricing)\nInvoices for freelancers.\n## Plans\n$9\n"));
    // The only call failed, so the record can say that no call worked.
    EXPECT_TRUE(record.allFailed());
}

// A section with 30 characters of text is left out and one with 31 stays. The last section of a
// page with three or more is also left out when its text is short, as "Get started" is with 200
// characters. Of the page after the start page, P4 and the later ones are not taken.
TEST(TourCandidates, ShortLastAndNearEmptySectionsAreLeftOut)
{
    const QList<SiteScan> pages = {
        makePage(startUrl,
            { makeSection("Hero", 0), makeSection("Features", 900),
                makeSection("Get started", 1800, QString(200, 'x')) }),
        makePage(pricingUrl,
            { makeSection("P0", 0), makeSection("P1", 100, QString(30, 'x')), makeSection("P2", 200),
                makeSection("P3", 300), makeSection("P4", 400), makeSection("P5", 500),
                makeSection("P6", 600), makeSection("P7", 700) }),
        // Two sections: a short last one stays.
        makePage(QStringLiteral("https://acme.test/tour"),
            { makeSection("T0", 0), makeSection("T1", 100, QString(31, 'x')) }),
    };
    const QList<TourCandidate> candidates = tourCandidates(pages);
    EXPECT_EQ(titlesOf(candidates), (QStringList { "Hero", "Features", "P0", "P2", "P3", "T0", "T1" }));
    // The address goes along with each section, because the tour has to know which page to open
    // for it.
    EXPECT_EQ(candidates.at(2).pageURL, pricingUrl);
}

// With one candidate there is nothing to choose, and with none there is nothing to tour, so
// neither case spends a planner call. "Tiny" is too short to be a candidate, which leaves Hero
// alone.
TEST_F(TourWriting, OneCandidateIsTheOnlyStopWithoutAsking)
{
    const QList<SiteScan> pages
        = { makePage(startUrl, { makeSection("Hero", 0), makeSection("Tiny", 500, "short") }) };
    EXPECT_EQ(pick(pages, QStringLiteral("[0]"), 3), QStringList { "Hero" });
    EXPECT_TRUE(pick({ makePage(startUrl, {}) }, QStringLiteral("[0]"), 3).isEmpty());
    EXPECT_TRUE(planner.calls().isEmpty());
}

// The answer is reduced to usable numbers first: a repeat counts once and 99 is beyond the list.
// Three are needed. The hero is then added if the planner left it out, as with 3, 4 and 1 in the
// last case, and the stops are put in page order.
TEST_F(TourWriting, PicksAreReadHeroFirstThenPageOrder)
{
    // The order in the list differs from the order by position: Reports is last here but starts at
    // 1000. That way sorting by top can be told from sorting by number.
    const QList<SiteScan> pages = { makePage(startUrl,
        { makeSection("Hero", 0), makeSection("What it does", 500), makeSection("Integrations", 3000),
            makeSection("Teams", 1500), makeSection("Security", 2000), makeSection("Reports", 1000) }) };

    // 2, 0 and 5 remain, just enough. By number they would read Hero, Integrations, Reports; by
    // top, 1000 comes before 3000.
    EXPECT_EQ(pick(pages, QStringLiteral("{\"stops\": [2, 0, 5, 5, 99]}"), 4),
        (QStringList { "Hero", "Reports", "Integrations" }));
    const ScriptedPlanner::Call& call = planner.calls().first();
    EXPECT_EQ(call.system, sectionPickSystemText());
    EXPECT_EQ(call.maxTokens, 120);
    EXPECT_FALSE(call.screenshot);
    const QString x90(90, QLatin1Char('x'));
    // The numbers in the list are what the planner answers with, so they have to be the places of
    // the candidates. The lines have no page note because all are on the start page.
    EXPECT_EQ(call.user,
        QStringLiteral("Viewer wants: a full overview of the product\nProduct: \nPick at most 4 "
                       "sections.\n\nSections:\n[0] Hero \u2014 ")
            + x90 + QStringLiteral("\n[1] What it does \u2014 ") + x90
            + QStringLiteral("\n[2] Integrations \u2014 ") + x90 + QStringLiteral("\n[3] Teams \u2014 ") + x90
            + QStringLiteral("\n[4] Security \u2014 ") + x90 + QStringLiteral("\n[5] Reports \u2014 ") + x90);

    // Fewer than three usable picks, or no brackets at all: the rule-based choice.
    const QStringList ruleBased = { "Hero", "What it does", "Teams", "Integrations" };
    // The rule takes the first four candidates and then sorts them by top, which puts Teams at
    // 1500 before Integrations at 3000. Two numbers are too few even though the hero would make
    // them three.
    EXPECT_EQ(pick(pages, QStringLiteral("{\"stops\": [1, 2]}"), 4), ruleBased);
    EXPECT_EQ(pick(pages, QStringLiteral("Stops: 1, 2, 3"), 4), ruleBased);
    EXPECT_EQ(pick(pages, QStringLiteral("[1, \u0663, 2]"), 4), ruleBased);
    // The long number doesn't fit a 32-bit int and names no candidate, so 1 and 2 are left, one
    // short of three.
    EXPECT_EQ(pick(pages, QStringLiteral("[1, 99999999999, 2]"), 4), ruleBased);
    // The planner's numbers, read as runs of digits inside the first brackets.
    EXPECT_EQ(pick(pages, QStringLiteral("Sure: [3;4 and 1] then [5]"), 4),
        (QStringList { "Hero", "What it does", "Teams", "Security" }));
}

// Titles with words such as "blog" are dropped after the planner's choice, even if it asked for
// them. The hero is exempt, so "Our blog" stays as the opening stop.
TEST_F(TourWriting, SkipWordsUnlessTheViewerAskedForThem)
{
    const QList<SiteScan> pages = { makePage(startUrl,
        { makeSection("Our blog", 0), makeSection("From our blog", 500),
            makeSection("Read more on our blog", 1000), makeSection("Features", 1500) }) };
    const QString answer = QStringLiteral("[0, 1, 2, 3]");
    EXPECT_EQ(pick(pages, answer, 4), (QStringList { "Our blog", "Features" }));
    // The goal is compared without regard to case and lifts the ban on "blog" only. "Read more on
    // our blog" also holds "read more", which this goal doesn't ask for.
    EXPECT_EQ(pick(pages, answer, 4, QStringLiteral("The Blog")),
        (QStringList { "Our blog", "From our blog", "Features" }));
    // Now both skip words of that title are in the goal, so it stays too.
    EXPECT_EQ(pick(pages, answer, 4, QStringLiteral("read more of the blog")),
        (QStringList { "Our blog", "From our blog", "Read more on our blog", "Features" }));
}

// A section that contains another would show and tell the same thing twice, so the wider one goes.
// It takes two signs: the other starts within its height, and its title stands in the wider one's
// text.
TEST_F(TourWriting, TheEnclosingSectionGoesTheNarrowerStays)
{
    const QList<SiteScan> pages = { makePage(startUrl,
        { makeSection("Hero", 0, QString(400, 'x') + "Features"),
            makeSection("Features", 800, QString(400, 'x') + "Fast sync and more", 1200),
            makeSection("Fast sync", 1000), makeSection("Teams", 2500) }) };
    // Features runs from 800 to 2000 and names "Fast sync", which starts at 1000, so Features
    // goes. Hero names "Features" too but ends at 300, well above it, and stays.
    EXPECT_EQ(pick(pages, QStringLiteral("[0, 1, 2, 3]"), 4), (QStringList { "Hero", "Fast sync", "Teams" }));
    // Case matters, and a section starting within 40 pixels is not inside.
    const QList<SiteScan> near = { makePage(startUrl,
        { makeSection("Hero", 0), makeSection("Features", 800, QString(400, 'x') + "fast sync, Teams", 1200),
            makeSection("Fast sync", 1000), makeSection("Teams", 840) }) };
    // Teams starts at 840, exactly 40 below 800, which is still too near to count as inside. "fast
    // sync" differs in its first letter from the title "Fast sync". So Features encloses neither,
    // and all four are kept.
    EXPECT_EQ(pick(near, QStringLiteral("[0, 1, 2, 3]"), 4),
        (QStringList { "Hero", "Features", "Teams", "Fast sync" }));
}

// A tour should mention the price, so a pricing candidate the planner passed over is put in. It is
// appended while there is room and otherwise takes the place of the last pick.
TEST_F(TourWriting, PricingIsAddedInPlaceOfTheLastPick)
{
    QList<SiteSection> sections;
    for (int i = 0; i < 7; ++i)
        sections.append(makeSection(QStringLiteral("S%1").arg(i), i * 500));
    sections.append(makeSection("Pricing", 3400));
    sections.append(makeSection("Closing", 4000));
    const QList<SiteScan> pages = { makePage(startUrl, sections) };
    // "Last" is meant in the planner's order after the hero has gone to the front: 0, 5, 2. So S2
    // makes way, although S5 is further down the page.
    EXPECT_EQ(pick(pages, QStringLiteral("[5, 0, 2]"), 3), (QStringList { "S0", "S5", "Pricing" }));
    // With room for a fourth stop nothing is lost and Pricing is simply added.
    EXPECT_EQ(pick(pages, QStringLiteral("[5, 0, 2]"), 4), (QStringList { "S0", "S2", "S5", "Pricing" }));

    // "$" in a title or "pric" in an anchor is pricing too; then nothing is added.
    const QString answer = QStringLiteral("[0, 3, 1]");
    sections[3].title = QStringLiteral("From $9");
    EXPECT_EQ(pick({ makePage(startUrl, sections) }, answer, 3), (QStringList { "S0", "S1", "From $9" }));
    sections[3].title = QStringLiteral("Costs");
    sections[3].anchor = QStringLiteral("plans-pricing");
    EXPECT_EQ(pick({ makePage(startUrl, sections) }, answer, 3), (QStringList { "S0", "S1", "Costs" }));
    sections[3].anchor.clear();
    // Without the anchor "Costs" is an ordinary section again. The last pick, S1, then gives way
    // to Pricing, while S3 under its title "Costs" stays.
    EXPECT_EQ(pick({ makePage(startUrl, sections) }, answer, 3), (QStringList { "S0", "Costs", "Pricing" }));
}

// Candidates are numbered on across pages, so 3 and 4 are the two sections of the pricing page.
TEST_F(TourWriting, StartPageFirstThenEachPageTopToBottom)
{
    const QList<SiteScan> pages = {
        makePage(startUrl, { makeSection("A", 0), makeSection("B", 900), makeSection("C", 1800) }),
        makePage(pricingUrl, { makeSection("Pricing", 0), makeSection("Compare plans", 800) }),
    };
    // The tops are compared only within a page: Pricing is at 0 on its own page but still comes
    // after B at 900 on the start page. The hero wasn't named, and it fills the fourth place.
    EXPECT_EQ(
        pick(pages, QStringLiteral("[4, 3, 1]"), 4), (QStringList { "A", "B", "Pricing", "Compare plans" }));
}

// A tour has at least one stop, and with a single place it goes to the hero. The pricing section
// doesn't push it out, although it would replace the last pick of a longer list.
TEST_F(TourWriting, MaxBelowOneCountsAsOne)
{
    const QList<SiteScan> pages = { makePage(startUrl,
        { makeSection("A", 0), makeSection("B", 900), makeSection("Pricing", 1800),
            makeSection("D", 2700) }) };
    EXPECT_EQ(pick(pages, QStringLiteral("[1, 2, 3]"), 0), QStringList { "A" });
    // An answer without brackets leads to the rule-based choice. By itself, with a maximum of one,
    // that choice keeps the pricing candidate, as the fallback test shows; the finished tour still
    // has the hero.
    EXPECT_EQ(pick(pages, QStringLiteral("nothing"), -3), QStringList { "A" });
    // The raised maximum is also the one the planner is told, not the 0 that was passed in.
    EXPECT_TRUE(planner.calls().at(0).user.contains(QStringLiteral("\nPick at most 1 sections.\n")));
}

// The first candidate stays whatever its title, as FAQ does here. After it the skip words apply,
// so Newsletter and Legal are left out however large the maximum is.
TEST(TourFallback, HeroThenWithoutSkipWordsKeepingPricing)
{
    // Builds the candidates directly, without tourCandidates(), so no section is left out before
    // the rule under test sees the list. That is why tops of 0 to 5 do no harm.
    const auto candidates = [](const QList<SiteSection>& sections) {
        QList<TourCandidate> list;
        for (const SiteSection& section : sections)
            list.append({ startUrl, section });
        return list;
    };
    // "Plans" counts as pricing through the "$9" in its text.
    const QList<TourCandidate> list
        = candidates({ makeSection("FAQ", 0), makeSection("Newsletter", 1), makeSection("Features", 2),
            makeSection("Teams", 3), makeSection("Plans", 4, "From $9 a month"), makeSection("Legal", 5) });
    EXPECT_EQ(fallbackTourPicks(list, 10), (QList<int> { 0, 2, 3, 4 }));
    EXPECT_EQ(fallbackTourPicks(list, 4), (QList<int> { 0, 2, 3, 4 }));
    // The first three would be 0, 2 and 3; the last of them gives way to the pricing candidate, 4.
    EXPECT_EQ(fallbackTourPicks(list, 3), (QList<int> { 0, 2, 4 }));
    // Here the last pick is also the first, so pricing takes the place of the hero.
    EXPECT_EQ(fallbackTourPicks(list, 1), (QList<int> { 4 }));
    EXPECT_EQ(fallbackTourPicks(list, 0), (QList<int> { 4 }));
    // Without a pricing candidate, just the first ones.
    const QList<TourCandidate> plain
        = candidates({ makeSection("A", 0), makeSection("B", 1), makeSection("C", 2) });
    EXPECT_EQ(fallbackTourPicks(plain, 2), (QList<int> { 0, 1 }));
    EXPECT_TRUE(fallbackTourPicks({}, 3).isEmpty());
}

// A price is a dollar sign followed directly by a digit. Commas and dots belong to it only between
// digits, so the full stop after "$1,299.00" and the comma after "$29" are left out. Prices have
// to come out clean because they are compared with those of earlier lines.
TEST(TourPrices, Mentions)
{
    EXPECT_EQ(priceMentions(QStringLiteral("Only $1,299.00. Or $29, or $5.")),
        (QStringList { "$1,299.00", "$29", "$5" }));
    EXPECT_EQ(priceMentions(QStringLiteral("$ 5, $x and 5$")), QStringList {});
}

// The section line gets only the product line of the brief, while the opening and the call to
// action get the whole brief. The other parts, goal, section and earlier lines, appear only when
// they are given.
TEST_F(TourWriting, LineRequestsByKind)
{
    ScriptedPlanner small(2600);
    const QString brief = QStringLiteral("\nProduct: Acme, invoicing for freelancers\nFor: freelancers");
    QStringList said;
    for (int i = 1; i <= 8; ++i)
        said.append(QStringLiteral("Line %1 was said here.").arg(i));
    // The text is longer than the limit, which is half the planner's budget: 2600 / 2 = 1300
    // characters.
    const SiteSection plans = makeSection("Plans", 0, QString(3000, 'p'));
    // The fallback answers all the requests below, so no list of replies has to match their
    // number. It is long enough and repeats none of the earlier lines, so each request is made
    // once.
    small.setFallback(QStringLiteral("You get invoices sent in one click."));

    EXPECT_EQ(QCoro::waitFor(writeTourLine(
                  small, TourLineKind::sectionLine, brief, plans, QStringLiteral("pricing"), said, record)),
        QStringLiteral("You get invoices sent in one click."));
    EXPECT_EQ(QCoro::waitFor(writeTourLine(small, TourLineKind::opening, brief, plans, {}, {}, record)),
        QStringLiteral("You get invoices sent in one click."));
    EXPECT_EQ(QCoro::waitFor(
                  writeTourLine(small, TourLineKind::callToAction, brief, std::nullopt, {}, said, record)),
        QStringLiteral("You get invoices sent in one click."));

    ASSERT_EQ(small.calls().size(), 3);
    // The brief starts with an empty line, which is passed over in the search for its first line
    // of text.
    EXPECT_EQ(small.calls().at(0).user,
        QStringLiteral("Product: Acme, invoicing for freelancers\n"
                       "\nThe viewer wants to see: pricing\n"
                       "\nOn screen now, \"Plans\":\n")
            + QString(1300, 'p')
            + QStringLiteral("\n\nAlready said (don't repeat these facts or openings):\n"
                             "Line 3 was said here.\nLine 4 was said here.\nLine 5 was said here.\n"
                             "Line 6 was said here.\nLine 7 was said here.\nLine 8 was said here.\n"));
    // The whole brief goes in unchanged, with its empty first line. No goal and no earlier lines
    // were given, so both parts are missing.
    EXPECT_EQ(small.calls().at(1).user,
        QStringLiteral("Product brief:\n") + brief + QStringLiteral("\n")
            + QStringLiteral("\nOn screen now, \"Plans\":\n") + QString(1300, 'p') + QStringLiteral("\n"));
    // Without a section the list of earlier lines follows the brief directly.
    EXPECT_TRUE(small.calls().at(2).user.startsWith(
        QStringLiteral("Product brief:\n") + brief + QStringLiteral("\n\nAlready said")));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(small.calls().at(i).maxTokens, 90);
        EXPECT_FALSE(small.calls().at(i).screenshot);
    }
    EXPECT_EQ(small.calls().at(0).system, tourLineSystemText(TourLineKind::sectionLine));
    EXPECT_EQ(small.calls().at(2).system, tourLineSystemText(TourLineKind::callToAction));
    // A brief whose first line has no label of its own gets one; one labelled in any case keeps
    // only its own.
    for (const auto& [first, expected] : { std::pair { "Acme, invoicing", "Product: Acme, invoicing\n" },
             std::pair { "PRODUCT:Acme", "Product: Acme\n" },
             std::pair { "Products: 4", "Product: Products: 4\n" } }) {
        // With no section, goal or earlier lines the request is the product line alone, so it can
        // be compared whole; "For: you" isn't sent. The label has to be exactly "Product" before
        // the colon, which is why "Products: 4" gets one in front.
        QCoro::waitFor(writeTourLine(small, TourLineKind::sectionLine,
            QString::fromUtf8(first) + "\nFor: you", std::nullopt, {}, {}, record));
        EXPECT_EQ(small.calls().last().user, QString::fromUtf8(expected)) << first;
    }
}

// A line is asked for at most twice. If the second reply is no better, the result is empty, so a
// caller has to be ready for a stop without a line.
TEST_F(TourWriting, RepeatsAndShortLinesAreAskedOnceMore)
{
    const QStringList said = { QStringLiteral("Send invoices in one click, from anywhere.") };
    // A repeat but for capitals and punctuation, then a good line.
    EXPECT_EQ(line(TourLineKind::sectionLine,
                  { QStringLiteral("send invoices in one click from anywhere"),
                      QStringLiteral("Track every payment on a single timeline.") },
                  said),
        QStringLiteral("Track every payment on a single timeline."));
    EXPECT_EQ(planner.calls().size(), 2);
    // After a plain repeat the same request is sent again without a hint. Only a repeated price
    // adds one.
    EXPECT_EQ(planner.calls().at(0).user, planner.calls().at(1).user);
    // Two repeats, two short lines, two failures: empty.
    EXPECT_EQ(line(TourLineKind::sectionLine,
                  { QStringLiteral("Send invoices in one click, from anywhere!"),
                      QStringLiteral("SEND INVOICES IN ONE CLICK FROM ANYWHERE") },
                  said),
        QString());
    EXPECT_EQ(line(TourLineKind::sectionLine,
                  { QStringLiteral("Fast and simple."), QStringLiteral("Really quite good.") }),
        QString());
    // Four words are the least: the replies of three words above were refused, and this one
    // passes.
    EXPECT_EQ(line(TourLineKind::sectionLine,
                  { QStringLiteral("Short line."), QStringLiteral("Four words are enough.") }),
        QStringLiteral("Four words are enough."));
    const PlannerFailure failure(PlannerError::badResponse(QStringLiteral("empty")));
    // A reply that couldn't be read may come out well the next time, so this failure is worth the
    // second request.
    EXPECT_EQ(line(TourLineKind::callToAction, { failure, failure }, {}, std::nullopt), QString());
    // Five lines with two requests each make ten.
    EXPECT_EQ(planner.calls().size(), 10);
    // A failure the same request can't mend (a refused key, a refusal) is not asked again.
    for (const PlannerFailure& final : { PlannerFailure(PlannerError::http("The API", 401, "bad key")),
             PlannerFailure(PlannerError::refused()),
             PlannerFailure(PlannerError::unavailable("No model.")) }) {
        const qsizetype before = planner.calls().size();
        // The second answer is a good line on purpose. If the request were repeated after all, the
        // line would come back and this check would fail as well as the count below.
        EXPECT_EQ(line(TourLineKind::sectionLine, { final, QStringLiteral("A line that is long enough.") }),
            QString());
        EXPECT_EQ(planner.calls().size(), before + 1) << final.logText().toStdString();
        planner.answerInOrder({});
    }
}

// A price the viewer has already heard makes the first reply unusable. The second request names
// the prices, so the planner knows what to avoid.
TEST_F(TourWriting, RepeatedPriceIsNamedInTheSecondRequest)
{
    const QStringList said
        = { QStringLiteral("Plans start at $29."), QStringLiteral("Teams pay $99, billed yearly.") };
    // The first reply repeats both earlier prices, so both are named. The second still says $29
    // and is accepted all the same: a repeated price is turned down only once, as a line with it
    // is better than none.
    EXPECT_EQ(line(TourLineKind::sectionLine,
                  { QStringLiteral("The starter plan costs $29 and includes $99 support."),
                      QStringLiteral("The starter plan still costs $29 per month.") },
                  said),
        QStringLiteral("The starter plan still costs $29 per month."));
    ASSERT_EQ(planner.calls().size(), 2);
    EXPECT_EQ(planner.calls().at(1).user,
        planner.calls().at(0).user
            + QStringLiteral("\nDon't mention $29 or $99 again; say something else about this section.\n"));
    // A new price is fine at once.
    EXPECT_EQ(
        line(TourLineKind::sectionLine, { QStringLiteral("The business plan costs $199 per month.") }, said),
        QStringLiteral("The business plan costs $199 per month."));
    // One more call than before: "$199" matches neither "$29" nor "$99", so its first reply was
    // taken.
    EXPECT_EQ(planner.calls().size(), 3);
}

TEST_F(TourWriting, ALongReplyIsReadLikeAShortOne)
{
    // Past the size read in place, a reply is read on the worker pool, to the same result.
    const QString padding = QStringLiteral(" And more words that are cut away.").repeated(5000);
    // The thinking part alone is 200000 characters and has to vanish. The text to keep comes after
    // it, so a reader that looked only at the start of the reply would find nothing.
    const QString reply = QStringLiteral("<think>") + QString(200'000, QLatin1Char('x'))
        + QStringLiteral("</think>**Track** every payment on one timeline.") + padding;
    // Should the limit be raised above this size, the reply would be read in place and the test
    // would no longer cover the worker pool; it then stops here.
    ASSERT_GT(reply.size(), kReplyReadInPlace);
    // The expected text comes from cleanNarration() called directly, so both ways of reading must
    // agree in full. The next check makes sure that this shared result is the right one and not
    // just empty twice.
    EXPECT_EQ(line(TourLineKind::sectionLine, { reply }), cleanNarration(reply));
    EXPECT_TRUE(
        cleanNarration(reply).startsWith(QStringLiteral("Track every payment on one timeline. And more")));

    planner.answerInOrder({ QStringLiteral("**Product:** Acme") + padding });
    // The brief isn't shortened as a narration may be: the padding comes back whole and only the
    // bold signs are gone.
    EXPECT_EQ(QCoro::waitFor(writeBrief(planner, { makePage(startUrl, {}) }, {}, record)),
        QStringLiteral("Product: Acme") + padding);
}
