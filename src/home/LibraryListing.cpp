#include "home/LibraryListing.h"

#include "core/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cmath>

namespace tavelo {

namespace {

// Seconds back from now that still count as "This week".
constexpr double kWeekSeconds = 604800;

QDate dayOf(const QDateTime& time, const LibraryCalendar& calendar)
{
    return time.toTimeZone(calendar.zone).date();
}

QString folderName(const Project& project)
{
    return QFileInfo(project.folder).fileName();
}

// The host of an address that parses as a URL, percent-encoded; empty when there is none.
QString hostOf(const std::optional<QString>& address)
{
    if (!address) return {};
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid()) return {};
    return url.host(QUrl::FullyEncoded);
}

} // namespace

QString rawValue(LibraryFilter filter)
{
    switch (filter) {
    case LibraryFilter::all:
        return QStringLiteral("All");
    case LibraryFilter::autoDemos:
        return QStringLiteral("Auto demos");
    case LibraryFilter::recordings:
        return QStringLiteral("Recordings");
    }
    return {};
}

const std::array<LibraryFilter, 3>& allLibraryFilters()
{
    static constexpr std::array<LibraryFilter, 3> filters { LibraryFilter::all, LibraryFilter::autoDemos,
        LibraryFilter::recordings };
    return filters;
}

LibraryCalendar LibraryCalendar::current()
{
    return { Clock::shared().now(), QTimeZone::systemTimeZone(), QLocale() };
}

bool isAutoDemo(const Project& project)
{
    return folderName(project).startsWith(QLatin1String("Auto demo"), Qt::CaseSensitive);
}

QString dateLabel(const Project& project, const LibraryCalendar& calendar)
{
    const QDateTime local = project.meta.createdAt.toTimeZone(calendar.zone);
    const QDate day = local.date();
    const QDate today = dayOf(calendar.now, calendar);
    const QString time = calendar.locale.toString(local.time(), QStringLiteral("HH:mm"));
    if (day == today) return QStringLiteral("Today, ") + time;
    if (day == today.addDays(-1)) return QStringLiteral("Yesterday, ") + time;
    return calendar.locale.toString(local, QStringLiteral("d MMM yyyy, HH:mm"));
}

QString recordingTitle(const Project& project, const LibraryCalendar& calendar)
{
    if (isAutoDemo(project)) {
        if (project.meta.goal) {
            QString goal = project.meta.goal->trimmed();
            if (!goal.isEmpty()) {
                if (goal.endsWith(QLatin1Char('.'))) goal.chop(1);
                return goal;
            }
        }
        const QString host = hostOf(project.meta.sourceURL);
        if (!host.isEmpty()) return QStringLiteral("Tour of ") + QString(host).remove(QStringLiteral("www."));
    }
    return dateLabel(project, calendar);
}

bool passesListing(
    const Project& project, LibraryFilter filter, const QString& query, const LibraryCalendar& calendar)
{
    switch (filter) {
    case LibraryFilter::all:
        break;
    case LibraryFilter::autoDemos:
        if (!isAutoDemo(project)) return false;
        break;
    case LibraryFilter::recordings:
        if (isAutoDemo(project)) return false;
        break;
    }
    if (query.isEmpty()) return true;
    return recordingTitle(project, calendar).contains(query, Qt::CaseInsensitive)
        || dateLabel(project, calendar).contains(query, Qt::CaseInsensitive);
}

std::vector<Project> filteredProjects(const std::vector<Project>& recents, LibraryFilter filter,
    const QString& query, const LibraryCalendar& calendar)
{
    std::vector<Project> passing;
    for (const Project& project : recents) {
        if (passesListing(project, filter, query, calendar)) passing.push_back(project);
    }
    return passing;
}

std::vector<LibraryGroup> libraryGroups(const std::vector<Project>& filtered, const LibraryCalendar& calendar)
{
    std::vector<LibraryGroup> groups { { QStringLiteral("Today"), {} }, { QStringLiteral("Yesterday"), {} },
        { QStringLiteral("This week"), {} }, { QStringLiteral("Earlier"), {} } };
    const QDate today = dayOf(calendar.now, calendar);
    for (const Project& project : filtered) {
        const QDate day = dayOf(project.meta.createdAt, calendar);
        std::size_t group = 3;
        if (day == today) {
            group = 0;
        } else if (day == today.addDays(-1)) {
            group = 1;
        } else {
            const double age = static_cast<double>(project.meta.createdAt.msecsTo(calendar.now)) / 1000.0;
            // A date in the future that is neither today nor yesterday is less than a week old.
            if (std::isfinite(age) && age < kWeekSeconds) group = 2;
        }
        groups[group].projects.push_back(project);
    }
    std::erase_if(groups, [](const LibraryGroup& group) { return group.projects.empty(); });
    return groups;
}

LibraryBody libraryBody(std::size_t recordingCount, std::size_t passingCount)
{
    if (recordingCount == 0) return LibraryBody::emptyLibrary;
    if (passingCount == 0) return LibraryBody::noMatch;
    return LibraryBody::groups;
}

QString noMatchText(const QString& query)
{
    return QStringLiteral("Nothing matches \u201C") + query + QStringLiteral("\u201D.");
}

} // namespace tavelo
