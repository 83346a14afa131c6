#include "automation/SiteHints.h"

#include <QStringList>
#include <QUrl>

namespace tavelo {

namespace {

struct SiteHintRow {
    QStringList hosts;
    QString hint;
};

// Order matters: the first matching row wins, and the creator studio lies under the video
// site's own domain, so its row stands first.
const QList<SiteHintRow>& siteHintRows()
{
    static const QList<SiteHintRow> rows = {
        { { QStringLiteral("studio.youtube.com") },
            QStringLiteral(
                "- Videos are under \"Content\" in the left menu, in the \"Videos\" tab. Shorts and Live "
                "have "
                "their own tabs.\n"
                "- To change one video, point at its row and click its title or the \"Details\" (pencil) "
                "button. "
                "The filter bar above the list (\"Visibility\", \"Filter\") only filters the list.\n"
                "- On a video's details page, visibility and scheduling are in the \"Visibility\" control: "
                "choose "
                "\"Schedule\", pick the date and time, then click \"Done\" and \"Save\" at the top.\n"
                "- Uploading needs a file from the computer, which a tutorial can't pick; use an existing "
                "video.\n"
                "- \"Create\" in the top bar opens Upload videos / Go live, not editing.") },
        { { QStringLiteral("youtube.com") },
            QStringLiteral("- The search field is in the top bar; type, then press Enter.\n"
                           "- A channel's videos are under its \"Videos\" tab.") },
        { { QStringLiteral("github.com") },
            QStringLiteral(
                "- A repository's tabs (Code, Issues, Pull requests, Actions, Releases) are in the bar "
                "under its name.\n"
                "- Filter issues with the search field above the list (for example \"is:open "
                "label:bug\"), then press Enter.\n"
                "- \"New issue\" and \"New pull request\" are green buttons above their lists.") },
        { { QStringLiteral("dashboard.stripe.com") },
            QStringLiteral(
                "- Payments, Balances, Customers and Product catalog are in the left menu.\n"
                "- New customers, products and payment links are made with the \"+ Create\" or \"+ "
                "Add\" button at the top right of each list.") },
        { { QStringLiteral("notion.so"), QStringLiteral("notion.com") },
            QStringLiteral("- Pages are in the left sidebar. \"New page\" is at the top of the sidebar.\n"
                           "- Type \"/\" in a page to open the block menu.") },
        { { QStringLiteral("admin.shopify.com"), QStringLiteral("myshopify.com") },
            QStringLiteral(
                "- Products, Orders and Customers are in the left menu; \"Add product\" is at the top "
                "right of Products.\n"
                "- Save changes with the \"Save\" bar that appears at the top.") },
        { { QStringLiteral("analytics.google.com") },
            QStringLiteral(
                "- Reports, Explore and Admin are icons in the left rail. Change the date range at the "
                "top right of a report.") },
        { { QStringLiteral("linear.app") },
            QStringLiteral(
                "- Issues are in the left sidebar under your team. Press \"C\" or click the new-issue "
                "button to create one.") },
        { { QStringLiteral("trello.com") },
            QStringLiteral("- Boards hold lists; \"Add a card\" is at the bottom of each list.") },
        { { QStringLiteral("airtable.com") },
            QStringLiteral(
                "- Tables are tabs above the grid; add a record with the \"+\" row at the bottom of the "
                "grid.") },
    };
    return rows;
}

} // namespace

QString siteHints(const QString& pageUrl)
{
    const QUrl url(pageUrl);
    if (!url.isValid()) return {};
    const QString host = url.host().toLower();
    if (host.isEmpty()) return {};
    for (const SiteHintRow& row : siteHintRows()) {
        for (const QString& listed : row.hosts) {
            // Every subdomain matches; another domain that merely ends in the same letters does not.
            if (host == listed || host.endsWith(QLatin1Char('.') + listed)) {
                return QStringLiteral("How this app works:\n") + row.hint + QLatin1Char('\n');
            }
        }
    }
    return {};
}

} // namespace tavelo
