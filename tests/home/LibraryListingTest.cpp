/*
 * Checks the functions that turn a list of projects into what the library shows: date labels,
 * titles, filtering and search, day groups, and the texts around them. No widget or model is
 * involved: each test passes in projects and a LibraryCalendar, which carries the current moment,
 * the time zone and the locale, so results do not depend on the machine's clock. The small
 * builders below write times in Berlin local time, while the projects store UTC, so every case
 * also goes through the conversion back. Most tests are tables whose rows are independent of each
 * other.
 */
#include "home/LibraryListing.h"

#include <gtest/gtest.h>

using namespace tavelo;

namespace {

const QTimeZone kBerlin("Europe/Berlin");

// Monday 30 March 2026, 09:00 in Berlin: the day after the clocks went forward, so "yesterday"
// was 23 hours long.
LibraryCalendar calendar()
{
    // The explicit English locale fixes month names such as "Mar" in the expected labels, whatever
    // the system's language.
    return { QDateTime(QDate(2026, 3, 30), QTime(9, 0), kBerlin), kBerlin, QLocale(QLocale::English) };
}

// The year is fixed at 2026; a case in another year builds its QDateTime itself.
QDateTime berlin(int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second), kBerlin);
}

Project project(const QString& folderName, const QDateTime& createdAt, std::optional<QString> goal = {},
    std::optional<QString> sourceURL = {})
{
    Project p;
    p.folder = QStringLiteral("/library/") + folderName;
    // Stored as UTC, a time shortly after midnight falls on the day before: 00:30 on 30 March in
    // Berlin is 22:30 UTC on the 29th.
    p.meta.createdAt = createdAt.toUTC();
    p.meta.goal = std::move(goal);
    p.meta.sourceURL = std::move(sourceURL);
    return p;
}

// Gives back the bare folder names in list order, so that one comparison checks both the members
// and their order.
std::vector<QString> foldersOf(const std::vector<Project>& projects)
{
    std::vector<QString> names;
    for (const Project& p : projects)
        names.push_back(p.folder.mid(9));
    return names;
}

} // namespace

TEST(LibraryListing, DateLabels)
{
    const LibraryCalendar now = calendar();
    // Today and yesterday are calendar days, not spans of 24 hours: 23:59 today is still ahead of
    // the 09:00 clock, and 00:05 yesterday is more than a day back, yet both get the word.
    const struct {
        QDateTime created;
        const char* label;
    } cases[] = {
        { berlin(3, 30, 0, 30), "Today, 00:30" },
        { berlin(3, 30, 23, 59), "Today, 23:59" },
        { berlin(3, 29, 23, 59), "Yesterday, 23:59" },
        { berlin(3, 29, 0, 5), "Yesterday, 00:05" }, // before the clocks went forward
        { berlin(3, 28, 23, 59), "28 Mar 2026, 23:59" },
        { berlin(3, 31, 8, 0), "31 Mar 2026, 08:00" }, // tomorrow is neither
        { QDateTime(QDate(2025, 12, 3), QTime(18, 7), kBerlin), "3 Dec 2025, 18:07" },
        // The label follows the calendar's zone, not the stored UTC time.
        { QDateTime(QDate(2026, 3, 29), QTime(22, 30), QTimeZone::utc()), "Today, 00:30" },
    };
    for (const auto& c : cases) {
        // Rows share one expectation, so the trace tells which of them failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(dateLabel(project("Recording", c.created), now), QString::fromUtf8(c.label));
    }
}

TEST(LibraryListing, Titles)
{
    const LibraryCalendar now = calendar();
    const QDateTime today = berlin(3, 30, 8, 15);
    const struct {
        const char* folder;
        std::optional<QString> goal;
        std::optional<QString> address;
        const char* title;
    } cases[] = {
        { "Auto demo 2026-03-30 08.15.00", "  Sign up for the newsletter.\n", {},
            "Sign up for the newsletter" },
        { "Auto demo 2026-03-30 08.15.00", "Wait for it..", {}, "Wait for it." },
        { "Auto demo 2026-03-30 08.15.00", "Add a card", "https://www.shop.example.com/cart", "Add a card" },
        { "Auto demo 2026-03-30 08.15.00", " \n ", "https://www.shop.example.com/cart",
            "Tour of shop.example.com" },
        { "Auto demo 2026-03-30 08.15.00", {}, "https://app.www.example.www.com", "Tour of app.example.com" },
        { "Auto demo 2026-03-30 08.15.00", {}, "justaword", "Today, 08:15" }, // relative: no host
        { "Auto demo 2026-03-30 08.15.00", {}, "https://exa mple.com", "Today, 08:15" }, // does not parse
        { "Auto demo 2026-03-30 08.15.00", "", {}, "Today, 08:15" },
        { "Auto demonstration", "Prefix only", {}, "Prefix only" },
        { "auto demo 2026-03-30 08.15.00", "Lower case", "https://example.com", "Today, 08:15" },
        { "Recording 2026-03-30 08.15.00", "Never the goal", "https://example.com", "Today, 08:15" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const Project p = project(QString::fromUtf8(c.folder), today, c.goal, c.address);
        EXPECT_EQ(recordingTitle(p, now), QString::fromUtf8(c.title));
    }
    // The test is a plain, case-sensitive prefix: nothing needs to follow "Auto demo", and nothing
    // may stand before it.
    EXPECT_TRUE(isAutoDemo(project("Auto demo", today)));
    EXPECT_TRUE(isAutoDemo(project("Auto demonstration", today)));
    EXPECT_FALSE(isAutoDemo(project("auto demo 1", today)));
    EXPECT_FALSE(isAutoDemo(project("Auto dem", today)));
    EXPECT_FALSE(isAutoDemo(project(" Auto demo", today)));
}

TEST(LibraryListing, FilterAndSearch)
{
    const LibraryCalendar now = calendar();
    // Newest first, as the library lists them.
    const std::vector<Project> recents {
        project("Auto demo A", berlin(3, 30, 8, 0), "Sign up for the newsletter."),
        project("Recording B", berlin(3, 30, 7, 0)),
        project("Auto demo C", berlin(3, 29, 12, 0), {}, "https://www.tavelo.app/pricing"),
        project("Recording D", berlin(3, 20, 10, 0)),
    };
    // A query is looked for as one piece, ignoring case, in both the title and the date label.
    // "today, 08" therefore finds A at 08:00 but not B at 07:00, and "mar 2026" finds only D,
    // because the newer ones are labelled Today or Yesterday. One space matches everything since
    // each label contains one. Filter and query must both hold.
    const struct {
        LibraryFilter filter;
        const char* query;
        std::vector<QString> expected;
    } cases[] = {
        { LibraryFilter::all, "", { "Auto demo A", "Recording B", "Auto demo C", "Recording D" } },
        { LibraryFilter::autoDemos, "", { "Auto demo A", "Auto demo C" } },
        { LibraryFilter::recordings, "", { "Recording B", "Recording D" } },
        { LibraryFilter::all, "TODAY",
            { "Auto demo A", "Recording B" } }, // titled by its goal, found by its date
        { LibraryFilter::all, "today, 08", { "Auto demo A" } },
        { LibraryFilter::all, "tour OF", { "Auto demo C" } },
        { LibraryFilter::all, "NEWSLETTER", { "Auto demo A" } },
        { LibraryFilter::all, "mar 2026", { "Recording D" } },
        { LibraryFilter::all, "recording", {} }, // folder names are not searched
        { LibraryFilter::all, "  ", {} }, // spaces are a real query
        { LibraryFilter::all, " ", { "Auto demo A", "Recording B", "Auto demo C", "Recording D" } },
        { LibraryFilter::recordings, "newsletter", {} },
        { LibraryFilter::autoDemos, "yesterday", { "Auto demo C" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + rawValue(c.filter).toStdString());
        EXPECT_EQ(
            foldersOf(filteredProjects(recents, c.filter, QString::fromUtf8(c.query), now)), c.expected);
    }
}

TEST(LibraryListing, DayGroups)
{
    const LibraryCalendar now = calendar();
    // Exactly 7 x 86400 seconds back. With the lost hour in between, that is 08:00 in Berlin on 23
    // March, not 09:00, so the limit is measured in elapsed time and not in calendar days.
    const QDateTime weekAgo = now.now.addSecs(-604800);
    const std::vector<Project> filtered {
        project("future", now.now.addDays(3)),
        project("today late", berlin(3, 30, 8, 59)),
        project("today early", berlin(3, 30, 0, 0)),
        project("yesterday", berlin(3, 29, 0, 30)),
        project("two days", berlin(3, 28, 9, 0)),
        project("a second short of a week", weekAgo.addSecs(1)),
        project("a week", weekAgo),
        project("last year", QDateTime(QDate(2025, 6, 1), QTime(12, 0), kBerlin)),
    };
    const auto groups = libraryGroups(filtered, now);
    // The groups are indexed up to 3 below, so a wrong count must end the test here.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].title, "Today");
    EXPECT_EQ(foldersOf(groups[0].projects), (std::vector<QString> { "today late", "today early" }));
    EXPECT_EQ(groups[1].title, "Yesterday");
    EXPECT_EQ(foldersOf(groups[1].projects), (std::vector<QString> { "yesterday" }));
    EXPECT_EQ(groups[2].title, "This week");
    // A future date is neither today nor yesterday and is newer than a week, so it lands here. The
    // limit itself is excluded: 604799 seconds old is still this week, 604800 is earlier. Within a
    // group the input order is kept.
    EXPECT_EQ(foldersOf(groups[2].projects),
        (std::vector<QString> { "future", "two days", "a second short of a week" }));
    EXPECT_EQ(groups[3].title, "Earlier");
    EXPECT_EQ(foldersOf(groups[3].projects), (std::vector<QString> { "a week", "last year" }));

    // Empty groups are left out; the rest keep their fixed order.
    const auto some = libraryGroups({ filtered[6], filtered[3] }, now);
    // The older project was passed first, yet its group comes last: the order of groups does not
    // come from the input.
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].title, "Yesterday");
    EXPECT_EQ(some[1].title, "Earlier");
    EXPECT_TRUE(libraryGroups({}, now).empty());
}

TEST(LibraryListing, BodyAndTexts)
{
    // The first number is the size of the whole library, the second what is left after filter and
    // search. An empty library takes precedence over a search without results.
    EXPECT_EQ(libraryBody(0, 0), LibraryBody::emptyLibrary);
    EXPECT_EQ(libraryBody(5, 0), LibraryBody::noMatch);
    EXPECT_EQ(libraryBody(5, 2), LibraryBody::groups);
    EXPECT_EQ(noMatchText("demo"), QStringLiteral("Nothing matches \u201Cdemo\u201D."));
    // The query is empty when the filter alone leaves nothing; the quotation marks stay.
    EXPECT_EQ(noMatchText(""), QStringLiteral("Nothing matches \u201C\u201D."));
    QStringList labels;
    for (LibraryFilter filter : allLibraryFilters())
        labels << rawValue(filter);
    // This pins both the wording and the order in which the filters are listed.
    EXPECT_EQ(labels, QStringList({ "All", "Auto demos", "Recordings" }));
}
