#include "home/LibraryPanelModel.h"

#include "home/HomeModel.h"

namespace tavelo {

LibraryPanelModel::LibraryPanelModel(HomeModel& home, QObject* parent)
    : QObject(parent)
    , home_(home)
{
    connect(&home_, &HomeModel::recentsChanged, this, &LibraryPanelModel::recompute);
    recompute();
}

void LibraryPanelModel::setQuery(const QString& query)
{
    if (query == query_) return;
    query_ = query;
    recompute();
}

void LibraryPanelModel::setFilter(LibraryFilter filter)
{
    if (filter == filter_) return;
    filter_ = filter;
    recompute();
}

std::size_t LibraryPanelModel::recordingCount() const
{
    return home_.recents().size();
}

void LibraryPanelModel::recompute()
{
    const LibraryCalendar calendar = LibraryCalendar::current();
    const std::vector<Project> passing = filteredProjects(home_.recents(), filter_, query_, calendar);
    body_ = libraryBody(home_.recents().size(), passing.size());
    groups_ = libraryGroups(passing, calendar);
    emit changed();
}

} // namespace tavelo
