#pragma once

#include "project/Project.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <array>
#include <vector>

namespace tavelo {

// The library's kind filter, in the order the filter control shows it. (`autoDemos` is the
// "Auto demos" case; `auto` is a word of the language.)
enum class LibraryFilter { all, autoDemos, recordings };

// The label, which is also the stored raw value: "All", "Auto demos", "Recordings".
QString rawValue(LibraryFilter filter);
const std::array<LibraryFilter, 3>& allLibraryFilters();

// The moment, time zone and language against which "Today", "Yesterday", the day groups and the
// month names are worked out. Tests fix all three.
struct LibraryCalendar {
    QDateTime now;
    QTimeZone zone;
    QLocale locale;

    // The shared clock's time in the system's time zone and language.
    static LibraryCalendar current();
};

// A recording made by the auto demo: its folder name begins with "Auto demo" (case-sensitive).
bool isAutoDemo(const Project& project);

// "Today, 14:05", "Yesterday, 09:30" or "3 Mar 2026, 18:00".
QString dateLabel(const Project& project, const LibraryCalendar& calendar);

// The card's title: an auto demo's goal (trimmed, less one final full stop), else "Tour of " and
// its site's host without "www.", else the date label.
QString recordingTitle(const Project& project, const LibraryCalendar& calendar);

// Whether `project` passes the filter and contains `query` (as typed, case-insensitive) in its
// title or date label. An empty query keeps every project of the kind.
bool passesListing(
    const Project& project, LibraryFilter filter, const QString& query, const LibraryCalendar& calendar);

// The projects of `recents` that pass, in their order.
std::vector<Project> filteredProjects(const std::vector<Project>& recents, LibraryFilter filter,
    const QString& query, const LibraryCalendar& calendar);

// One day group of the library: "Today", "Yesterday", "This week" (the last 7 × 24 hours) or
// "Earlier".
struct LibraryGroup {
    QString title;
    std::vector<Project> projects;

    bool operator==(const LibraryGroup&) const = default;
};

// The non-empty groups in that fixed order, each keeping the order of `filtered`.
std::vector<LibraryGroup> libraryGroups(
    const std::vector<Project>& filtered, const LibraryCalendar& calendar);

// What the library shows below its header.
enum class LibraryBody {
    emptyLibrary, // no recordings at all: the placeholder, whatever the search holds
    noMatch, // recordings, none passing: "Nothing matches “…”."
    groups, // the grouped cards
};
LibraryBody libraryBody(std::size_t recordingCount, std::size_t passingCount);

// "Nothing matches “query”."
QString noMatchText(const QString& query);

} // namespace tavelo
