/*
 * Checks the rules that choose which linked pages a tour visits and how a section is listed for
 * the planner. The functions under test take plain values, so the scans are built in memory by
 * section() and scanWithLinks() and no browser or planner is needed. Goals and links are tested as
 * tables of input and expected result, and the failing row is named in the message. The later
 * tests build on the earlier ones: picking links rests on their scores, and the page note on the
 * path.
 */
#include "automation/TourTopics.h"

#include "automation/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tavelo;

namespace {

// Only the fields that the topic rules look at are set; top and height stay as SiteSection creates
// them, since no test here checks a position.
SiteSection section(const QString& title, const QString& anchor = {}, const QString& text = {})
{
    SiteSection s;
    s.title = title;
    s.anchor = anchor;
    s.text = text;
    return s;
}

// The sections stand for what the start page already shows. pickTourLinks() leaves out links on a
// topic that they cover, so a test without sections sees the scores alone.
SiteScan scanWithLinks(QList<SiteLink> links, QList<SiteSection> sections = {})
{
    SiteScan scan;
    scan.url = QStringLiteral("https://acme.test/");
    scan.links = std::move(links);
    scan.sections = std::move(sections);
    return scan;
}

QStringList labelsOf(const QList<SiteLink>& links)
{
    QStringList labels;
    for (const SiteLink& link : links)
        labels.append(link.label);
    return labels;
}

} // namespace

// Words count whole and in any case: "type" asks for an action but "types" doesn't, and "add" does
// but "address" doesn't. A hyphen ends a word, so "add-on" counts. A phrase has to match as
// written: "sign  up" with two spaces is not "sign up", while "Sign-up!" is accepted.
TEST(TourTopics, GoalsThatAskForActions)
{
    const struct {
        const char* goal;
        bool asks;
    } cases[] = {
        { "Sign up for a free account", true },
        { "Show what the product does", false },
        { "Create an invoice, then send it", true },
        { "I'd like an overview", false },
        { "type a message", true },
        { "types of plans", false },
        { "set up a project", true },
        { "settings overview", false },
        { "then", true },
        { "add a task", true },
        { "the add-on store", true },
        { "our address", false },
        { "Sign-up!", true },
        { "sign  up", false },
        { "How to LOG IN", true },
        { "tour of the dashboard", true },
        { "r\u00E9sum\u00E9 builder", false },
        { "", false },
        { "Find the customer Nordwind", true },
        { "Switch on dark mode", true },
        { "Turn off the e-mail reminders", true },
        { "Disable two-factor sign-in", true },
        { "Delete the company account", true },
        { "Remove a member from the team", true },
        { "Download last month's report", true },
        { "Show me how the calendar works", true },
        { "How to use the calendar", true },
        { "Buy a gift card", true },
        { "Pay the open invoice", true },
        { "Order a replacement part", true },
        { "Install the desktop app", true },
        { "Configure the webhooks", true },
        { "View my invoices", true },
        { "Check the balance", true },
        { "The switchboard and its finder", false },
        { "An overview of the viewer and its checklist", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(goalAsksForActions(QString::fromUtf8(c.goal)), c.asks) << c.goal;
}

// Scores here run from 100 for pricing down to 90 for "Why us", and -1 means the link is not
// toured. The label and the decoded path are both searched and the better match counts: "See"
// scores 98 through /Our%20Plans, and "Product tour" gets 95 where "Take a tour" gets 92. A
// keyword in the host, query or fragment gives nothing.
TEST(TourTopics, LinkScores)
{
    const QStringList none;
    const struct {
        const char* label;
        const char* href;
        // Texts of sections already on the start page, in lower case. "Plans and pricing" falls to
        // -1 because "pricing" is covered, though "plans" isn't; "Plans" alone keeps its 98.
        QStringList covered;
        int expected;
    } cases[] = {
        { "Why us", "https://acme.test/about", none, 90 },
        { "Take a tour", "https://acme.test/tour", none, 92 },
        { "Product tour", "https://acme.test/tour", none, 95 },
        { "See", "https://acme.test/pricing/", none, 100 },
        { "See", "https://acme.test/how-it-works", none, 94 },
        { "See", "https://acme.test/Our%20Plans", none, 98 },
        { "Blog", "https://acme.test/blog?tab=pricing#features", none, -1 },
        { "Blog", "https://pricing.acme.test/", none, -1 },
        { "Plans and pricing", "https://acme.test/x", { QStringLiteral("simple pricing ") }, -1 },
        { "Plans", "https://acme.test/x", { QStringLiteral("simple pricing ") }, 98 },
        { "Anything", "::not a url::", none, -1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            tourLinkScore(QString::fromUtf8(c.label), QString::fromUtf8(c.href), tourKeywords(), c.covered),
            c.expected)
            << c.label << " " << c.href;
    }
}

// The path is what the notes show and what the scores search, so it is decoded and has no query or
// fragment. The slash of the root stays, as dropping it would leave the same empty path as an
// address without any.
TEST(TourTopics, PathDropsOneTrailingSlash)
{
    EXPECT_EQ(tourPath(QStringLiteral("https://acme.test/pricing/")), QStringLiteral("/pricing"));
    EXPECT_EQ(tourPath(QStringLiteral("https://acme.test/")), QStringLiteral("/"));
    EXPECT_EQ(tourPath(QStringLiteral("https://acme.test")), QString());
    EXPECT_EQ(tourPath(QStringLiteral("https://acme.test/a%20b?q=1#top")), QStringLiteral("/a b"));
}

TEST(TourTopics, PickLinks)
{
    const SiteLink pricing { QStringLiteral("Pricing"), QStringLiteral("https://acme.test/pricing") };
    const SiteLink plans { QStringLiteral("Plans"), QStringLiteral("https://acme.test/plans") };
    const SiteLink features { QStringLiteral("Features"), QStringLiteral("https://acme.test/features") };
    const SiteLink allFeatures { QStringLiteral("All features"),
        QStringLiteral("https://acme.test/features/all") };
    const SiteLink about { QStringLiteral("About"), QStringLiteral("https://acme.test/about") };

    // The result is in order of score, not of the page: Pricing at 100 comes before Plans at 98,
    // though it was listed second.
    EXPECT_EQ(labelsOf(pickTourLinks(scanWithLinks({ plans, pricing }), 2)),
        (QStringList { QStringLiteral("Pricing"), QStringLiteral("Plans") }));
    // "features" and "feature" are one topic: only the first after sorting.
    EXPECT_EQ(labelsOf(pickTourLinks(scanWithLinks({ allFeatures, features, about }), 5)),
        QStringList { QStringLiteral("All features") });
    // "About" holds no keyword, so nothing fills the places left free.
    EXPECT_TRUE(pickTourLinks(scanWithLinks({ about }), 2).isEmpty());
    EXPECT_TRUE(pickTourLinks(scanWithLinks({}), 2).isEmpty());
    EXPECT_TRUE(pickTourLinks(scanWithLinks({ pricing, plans }), 0).isEmpty());
    // The maximum is an upper limit; three links on three topics give three.
    EXPECT_EQ(pickTourLinks(scanWithLinks({ pricing, plans, features }), 10).size(), 3);

    // A start page with a pricing section (by title or by anchor) tours no pricing link, even one
    // that names plans as well.
    const SiteLink plansAndPricing { QStringLiteral("Plans & pricing"),
        QStringLiteral("https://acme.test/plans") };
    for (const SiteSection& covered : { section(QStringLiteral("Simple pricing")),
             section(QStringLiteral("Costs"), QStringLiteral("pricing")) }) {
        // plansAndPricing has the same address as plans, so it is its label that rules it out. The
        // plain Plans link stays because neither section names plans.
        EXPECT_EQ(labelsOf(pickTourLinks(scanWithLinks({ plansAndPricing, pricing, plans }, { covered }), 3)),
            QStringList { QStringLiteral("Plans") });
    }
}

TEST(TourTopics, TopicComesFromTheWholeAddress)
{
    // Both score by "tour" in the path; the first's query names "pricing", so the topics differ.
    const SiteLink a { QStringLiteral("Tour"), QStringLiteral("https://acme.test/tour?ref=pricing") };
    const SiteLink b { QStringLiteral("Tour"), QStringLiteral("https://acme.test/tour") };
    // Label and path are equal here. If the topic came from these alone, the two links would count
    // as one, as the two features links do above.
    EXPECT_EQ(pickTourLinks(scanWithLinks({ a, b }), 2).size(), 2);
}

// The note tells the planner which page a section is on. The first entry of pages is taken as the
// start page, and sections with exactly its address get no note. The number is printed as given
// and isn't checked against the list.
TEST(TourTopics, SectionLineWithPageNote)
{
    SiteScan start;
    start.url = QStringLiteral("https://acme.test/");
    SiteScan pricingPage;
    pricingPage.url = QStringLiteral("https://acme.test/pricing/");
    const QList<SiteScan> pages = { start, pricingPage };

    const SiteSection s = section(
        QStringLiteral("Simple pricing"), {}, QStringLiteral("Start free, upgrade when your team grows."));
    // The note shows the path as tourPath() gives it, so the slash after "pricing" is gone.
    EXPECT_EQ(tourSectionLine(3, pricingPage.url, s, pages),
        QStringLiteral(
            "[3] Simple pricing \u2014 Start free, upgrade when your team grows. (page: /pricing)"));
    EXPECT_EQ(tourSectionLine(0, start.url, s, pages),
        QStringLiteral("[0] Simple pricing \u2014 Start free, upgrade when your team grows."));
    // Not exactly the first page's address: a note, here just "/".
    EXPECT_EQ(tourSectionLine(1, QStringLiteral("https://acme.test/#top"), s, pages),
        QStringLiteral("[1] Simple pricing \u2014 Start free, upgrade when your team grows. (page: /)"));

    const SiteSection longText = section(QStringLiteral("Long"), {}, QString(120, QLatin1Char('x')));
    // Of the 120 characters 90 are kept, with no sign that the text was cut.
    EXPECT_EQ(tourSectionLine(2, start.url, longText, pages),
        QStringLiteral("[2] Long \u2014 ") + QString(90, QLatin1Char('x')));
}
