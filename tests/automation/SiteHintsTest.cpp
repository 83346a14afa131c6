#include "automation/SiteHints.h"

#include "automation/QtPrinters.h"

#include <gtest/gtest.h>

using tavelo::siteHints;

namespace {

const QString studio = QStringLiteral(
    "How this app works:\n"
    "- Videos are under \"Content\" in the left menu, in the \"Videos\" tab. Shorts and Live have their own "
    "tabs.\n"
    "- To change one video, point at its row and click its title or the \"Details\" (pencil) button. The "
    "filter "
    "bar above the list (\"Visibility\", \"Filter\") only filters the list.\n"
    "- On a video's details page, visibility and scheduling are in the \"Visibility\" control: choose "
    "\"Schedule\", pick the date and time, then click \"Done\" and \"Save\" at the top.\n"
    "- Uploading needs a file from the computer, which a tutorial can't pick; use an existing video.\n"
    "- \"Create\" in the top bar opens Upload videos / Go live, not editing.\n");

const QString videoSite = QStringLiteral("How this app works:\n"
                                         "- The search field is in the top bar; type, then press Enter.\n"
                                         "- A channel's videos are under its \"Videos\" tab.\n");

} // namespace

TEST(SiteHints, StudioRowComesBeforeTheVideoSite)
{
    EXPECT_EQ(siteHints(QStringLiteral("https://studio.youtube.com/channel/UC123/videos")), studio);
    EXPECT_EQ(siteHints(QStringLiteral("https://www.youtube.com/results?search_query=cats")), videoSite);
}

TEST(SiteHints, HostsMatchWithSubdomainsAndAnyCase)
{
    const struct {
        const char* url;
        const char* firstHintLine; // empty: no hints
    } cases[] = {
        { "https://youtube.com/", "- The search field is in the top bar; type, then press Enter." },
        { "https://M.YouTube.COM/watch?v=1",
            "- The search field is in the top bar; type, then press Enter." },
        { "https://github.com/owner/repo/issues",
            "- A repository's tabs (Code, Issues, Pull requests, Actions, "
            "Releases) are in the bar under its name." },
        { "https://dashboard.stripe.com/test/payments",
            "- Payments, Balances, Customers and Product catalog are in "
            "the left menu." },
        { "https://www.notion.so/My-page-123",
            "- Pages are in the left sidebar. \"New page\" is at the top of the "
            "sidebar." },
        { "https://acme.notion.com/",
            "- Pages are in the left sidebar. \"New page\" is at the top of the sidebar." },
        { "https://admin.shopify.com/store/acme",
            "- Products, Orders and Customers are in the left menu; \"Add "
            "product\" is at the top right of Products." },
        { "https://acme.myshopify.com/admin",
            "- Products, Orders and Customers are in the left menu; \"Add "
            "product\" is at the top right of Products." },
        { "https://analytics.google.com/analytics/web/",
            "- Reports, Explore and Admin are icons in the left rail. "
            "Change the date range at the top right of a report." },
        { "https://linear.app/acme/team/ENG/active",
            "- Issues are in the left sidebar under your team. Press \"C\" "
            "or click the new-issue button to create one." },
        { "https://trello.com/b/abc/board",
            "- Boards hold lists; \"Add a card\" is at the bottom of each list." },
        { "https://airtable.com/app123",
            "- Tables are tabs above the grid; add a record with the \"+\" row at the "
            "bottom of the grid." },
        // Another domain that merely ends in the same letters, other sites, no host, no URL.
        { "https://notyoutube.com/", "" },
        { "https://stripe.com/pricing", "" },
        { "https://google.com/", "" },
        { "https://example.org/", "" },
        { "file:///home/me/github.com/index.html", "" },
        { "github.com", "" },
        { "not a url at all", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        const QString hints = siteHints(QString::fromUtf8(c.url));
        if (*c.firstHintLine == '\0') {
            EXPECT_EQ(hints, QString()) << c.url;
        } else {
            EXPECT_TRUE(hints.startsWith(
                QStringLiteral("How this app works:\n") + QString::fromUtf8(c.firstHintLine)))
                << c.url << " gave " << hints.toStdString();
            EXPECT_TRUE(hints.endsWith(QLatin1Char('\n')) && !hints.endsWith(QStringLiteral("\n\n")))
                << c.url;
        }
    }
}

TEST(SiteHints, OneLineRowIsHeaderLineAndBreak)
{
    EXPECT_EQ(siteHints(QStringLiteral("https://trello.com/")),
        QStringLiteral("How this app works:\n- Boards hold lists; \"Add a card\" is at the bottom of each "
                       "list.\n"));
}
