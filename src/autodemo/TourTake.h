#pragma once

#include "autodemo/CursorTrack.h"
#include "autodemo/DemoTake.h"
#include "automation/PageState.h"
#include "automation/TourStop.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

class AbstractDemoBrowser;
class AutoDemoRunner;
class LocalModelHolder;

// The address a tour loads for a stop's page: the page's own address when it is an http(s) page
// of the start origin, otherwise the request's address (a scanned page could name a file or
// another site).
QUrl tourLoadAddress(const QString& pageURL, const QUrl& requestURL, const std::optional<SiteOrigin>& origin);

// Seconds of the scrolls of a tour: to a section on the same page, and to a section after the page
// changed.
double samePageScrollTime(double distance);
double newPageScrollTime(double top);

// One site tour: the planner picks the stops and writes a line for each and a closing line, every
// line is rendered before the recording starts, and the recording then moves from stop to stop
// while each clip's time passes. Lives for one recordTourTake on the GUI thread; every wait goes
// through the shared clock, every time kept is recording time.
class TourTake {
public:
    // `localModel` is dropped before recording when the run's planner is the local one.
    TourTake(AutoDemoRunner& runner, TakeInputs inputs, std::shared_ptr<LocalModelHolder> localModel);
    ~TourTake();

    // Throws the window recording's error, or the planner's last error when it answered none of
    // the script's line requests.
    QCoro::Task<AutoDemoTake> record();

private:
    struct Clip {
        QString path;
        double length = 0;
    };

    QCoro::Task<void> writeScript();
    QCoro::Task<std::optional<Clip>> render(const QString& line, const QString& name);
    QCoro::Task<void> moveTo(int index);
    QCoro::Task<void> changePage(const TourStop& stop, const PageState& page);

    double recordingNow() const;

    AutoDemoRunner& runner_;
    TakeInputs inputs_;
    AbstractDemoBrowser& browser_;
    std::shared_ptr<LocalModelHolder> localModel_;
    const QString goal_;

    QList<TourStop> stops_;
    QString closingLine_;
    std::optional<Clip> closingClip_;

    double recStart_ = 0;
    std::unique_ptr<CursorTrack> track_;
    std::vector<ClickEvent> clicks_;
    std::vector<TakeClip> clips_;
    std::vector<TakeCut> cuts_;
};

} // namespace tavelo
