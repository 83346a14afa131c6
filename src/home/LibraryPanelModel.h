#pragma once

#include "home/LibraryListing.h"

#include <QObject>

namespace tavelo {

class HomeModel;

// The library panel's own state, the search text and the kind filter (both start empty and `all`
// each time a panel is made, and are not kept), and the listing they give of the home model's
// recordings: what the body shows and the day groups. Recomputed on every change of either or of
// the recordings, with the calendar of that moment.
class LibraryPanelModel : public QObject {
    Q_OBJECT
public:
    explicit LibraryPanelModel(HomeModel& home, QObject* parent = nullptr);

    QString query() const { return query_; }
    void setQuery(const QString& query);
    LibraryFilter filter() const { return filter_; }
    void setFilter(LibraryFilter filter);

    // All recordings of the library, whatever the search and the filter.
    std::size_t recordingCount() const;
    LibraryBody body() const { return body_; }
    const std::vector<LibraryGroup>& groups() const { return groups_; }
    // The text shown when nothing passes.
    QString noMatch() const { return noMatchText(query_); }

    // Works the listing out again now (the views call it when a new day may have begun).
    void recompute();

signals:
    void changed();

private:
    HomeModel& home_;
    QString query_;
    LibraryFilter filter_ = LibraryFilter::all;
    LibraryBody body_ = LibraryBody::emptyLibrary;
    std::vector<LibraryGroup> groups_;
};

} // namespace tavelo
