/*
 * Writes, voices and films a narrated tour of a site, in that order. The script fills the stops,
 * each line is rendered to a sound file, and only then does the window recording start, so a
 * script or voice error surfaces before anything is recorded. While recording, the take brings
 * each stop with a line into view, notes when its clip begins and waits out the clip's length.
 * Clips, clicks and cuts are kept in recording time, the host clock minus recStart_, so recStart_
 * has to be set before the first of them is stored.
 */
#include "autodemo/TourTake.h"

#include "autodemo/AutoDemoRunner.h"
#include "autodemo/LocalModelHolder.h"
#include "autodemo/TakeHelpers.h"
#include "automation/AbstractDemoBrowser.h"
#include "automation/PlannerFailures.h"
#include "automation/TourWriting.h"
#include "core/Clock.h"
#include "core/StopSignal.h"
#include "net/PlannerError.h"
#include "voice/NarrationVoice.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

// Link centres are divided by this size to give the 0 to 1 fractions used for the cursor and
// clicks: a link at x 600, 80 wide, gives 640 / 1280 = 0.5. The fractions hold only for positions
// measured in a view of this size.
constexpr double kViewWidth = 1280;
constexpr double kViewHeight = 800;

// Limits for the requested number of steps: 1 becomes 3 stops and 12 becomes 7.
constexpr int kFewestStops = 3;
constexpr int kMostStops = 7;
constexpr double kShortestClip = 0.1;
const QString kNoScriptText
    = QStringLiteral("Couldn't write the narration for this tour. Try adding notes about your product.");

constexpr double kAfterFirstLoad = 1.0;
constexpr double kAfterRecordingStart = 0.7;
constexpr double kGlideTime = 0.75;
constexpr double kBeforeAnchor = 0.15;
constexpr double kAfterLinkClick = 0.3;
constexpr double kLinkNavigationWait = 8;
constexpr double kAfterPageChange = 0.35;
constexpr double kCutEndsEarly = 0.2;
constexpr double kBeforeNarration = 0.2;
constexpr double kSilentStop = 1.5;
constexpr double kAfterStopClip = 0.35;
constexpr double kAfterClosingClip = 0.6;

// A navigation link near the top of the window, and any link within it.
constexpr double kAnchorLinkBand = 140;
constexpr double kPageLinkBand = 780;
// Sections taller than the window by more than this drift while described.
constexpr double kVisibleSection = 680;
constexpr double kDriftMinimum = 80;
constexpr double kDriftLongest = 460;
constexpr double kDriftClip = 2.5;
constexpr double kDriftShare = 0.85;
constexpr double kScrolledTop = 10;

} // namespace

// Gives the page's own address only when it parses strictly and lies within the known origin. A
// malformed address, a foreign one or a missing origin falls back to the requested address.
QUrl tourLoadAddress(const QString& pageURL, const QUrl& requestURL, const std::optional<SiteOrigin>& origin)
{
    const QUrl address(pageURL, QUrl::StrictMode);
    if (address.isValid() && origin && origin->contains(address)) return address;
    return requestURL;
}

// Expects a distance without sign. Up to 300 px takes 1.1 s, 1500 px takes 1.5 s, and from 3600 px
// on the time stays at 2.2 s.
double samePageScrollTime(double distance)
{
    return std::min(2.2, std::max(1.1, distance / 3000 + 1));
}

double newPageScrollTime(double top)
{
    return std::min(2.0, std::max(1.1, top / 3000 + 1));
}

// browser_ and goal_ read the inputs_ member, as the parameter has been moved from by then;
// inputs_ must therefore be initialised before them, and its browser must not be null.
TourTake::TourTake(AutoDemoRunner& runner, TakeInputs inputs, std::shared_ptr<LocalModelHolder> localModel)
    : runner_(runner)
    , inputs_(std::move(inputs))
    , browser_(*inputs_.browser)
    , localModel_(std::move(localModel))
    , goal_(inputs_.request.taskText())
{
}

TourTake::~TourTake() = default;

// Meaningful only once record() has set recStart_ from the running recorder.
double TourTake::recordingNow() const
{
    return runner_.hostNow() - recStart_;
}

// Renders every line before filming because the clip lengths decide how long each stop is held and
// how fast the page drifts. A stop request before the recording throws, while a later one still
// returns the take recorded so far.
QCoro::Task<AutoDemoTake> TourTake::record()
{
    co_await writeScript();

    runner_.log(QStringLiteral("Recording the voice-over…"));
    for (int i = 0; i < stops_.size(); ++i) {
        TourStop& stop = stops_[i];
        if (stop.line.isEmpty()) continue;
        // The file is numbered by the stop's index, so a stop without a line leaves a gap in the
        // numbers but no two stops share a file.
        auto rendering
            = render(stop.line, QStringLiteral("line-") + QString::number(i) + QStringLiteral(".caf"));
        const std::optional<Clip> clip = co_await std::move(rendering);
        if (clip) {
            stop.clip = clip->path;
            stop.clipLength = clip->length;
        }
    }
    if (!closingLine_.isEmpty()) {
        auto rendering = render(closingLine_, QStringLiteral("line-closing.caf"));
        closingClip_ = co_await std::move(rendering);
    }

    // writeScript() made the last planner request, so the local model is not needed for the
    // recording.
    if (inputs_.request.provider == AIProvider::local && localModel_) localModel_->release();

    // The list can be empty while a closing line exists; the tour then shows only the requested
    // page.
    const QString firstPage = stops_.isEmpty() ? inputs_.request.url.toString() : stops_.first().pageURL;
    {
        auto loading = browser_.loadPage(tourLoadAddress(firstPage, inputs_.request.url, inputs_.origin));
        co_await std::move(loading);
    }
    co_await Clock::shared().sleep(kAfterFirstLoad);

    // Stopped before anything was recorded: nothing worth keeping, and nothing failed.
    if (runner_.stopRequested()) throw Stopped();
    runner_.log(QStringLiteral("Recording the demo…"));
    auto starting = runner_.startWindowRecording(inputs_.folder, browser_);
    const WindowRecording recording = co_await std::move(starting);
    recStart_ = recording.recorder->hostStart();
    track_ = std::make_unique<CursorTrack>(runner_.recordingClock(*recording.recorder));
    co_await Clock::shared().sleep(kAfterRecordingStart);

    // Remembers that the loop was left early, so that the closing line is skipped too.
    bool stopped = false;
    for (int i = 0; i < stops_.size(); ++i) {
        if (runner_.stopRequested()) {
            stopped = true;
            break;
        }
        const TourStop& stop = stops_[i];
        if (stop.line.isEmpty()) continue;
        runner_.log(QStringLiteral("Showing ") + stop.section.title);
        co_await moveTo(i);
        track_->sample();
        co_await Clock::shared().sleep(kBeforeNarration);

        // Taken before the drift, so the drift runs during the narration and is not added to the
        // wait below.
        const double started = runner_.hostNow();
        // A line whose clip was too short to keep is still shown briefly, without a clip entry or
        // a drift.
        if (!stop.clip) {
            co_await Clock::shared().sleep(kSilentStop);
            continue;
        }
        clips_.push_back({ *stop.clip, started - recStart_, stop.clipLength, stop.line });
        const double extra = stop.section.height - kVisibleSection;
        // Drifts by the part of the section that does not fit: 1000 px tall gives 320 px, and 1300
        // px tall is held to 460. With a 6 s clip the movement takes 5.1 s, ending before the
        // voice does. The first stop never drifts.
        if (i > 0 && extra > kDriftMinimum && stop.clipLength > kDriftClip) {
            const double top = co_await browser_.scrollTop();
            co_await browser_.smoothScroll(
                top + std::min(kDriftLongest, extra), kDriftShare * stop.clipLength, true);
        }
        co_await runner_.waitUntilElapsed(stop.clipLength + kAfterStopClip, started);
    }

    if (closingClip_ && !stopped && !runner_.stopRequested()) {
        const double started = runner_.hostNow();
        clips_.push_back({ closingClip_->path, started - recStart_, closingClip_->length, closingLine_ });
        // The tour returns to the top only if it ended on the requested page; on another page the
        // closing line plays over the view as it stands. A 2 s clip allows 1.2 s for the scroll,
        // and from 3 s on it takes 1.8 s.
        if (pageKey(inputs_.request.url) == pageKey(browser_.url())) {
            const double top = co_await browser_.scrollTop();
            if (top > kScrolledTop)
                co_await browser_.smoothScroll(0, std::min(1.8, 0.6 * closingClip_->length), false);
        }
        co_await runner_.waitUntilElapsed(closingClip_->length + kAfterClosingClip, started);
    }

    track_->sample();
    co_await recording.recorder->stop();

    AutoDemoTake take;
    take.raw = recording.raw;
    take.recorder = recording.recorder;
    take.cursor = track_->samples();
    take.clicks = clicks_;
    take.clips = clips_;
    take.cuts = cuts_;
    co_return take;
}

// Fills stops_ and closingLine_. Picks without a line stay in stops_ with an empty one, which
// record() skips. The tour goes on with a partly written script and throws only when nothing
// usable came back.
QCoro::Task<void> TourTake::writeScript()
{
    runner_.log(QStringLiteral("Planning the tour…"));
    const int count = std::clamp(inputs_.request.maxSteps, kFewestStops, kMostStops);
    DemoPlanner& planner = *inputs_.planner;
    PlannerFailures pickFailures;
    auto picking = pickTourSections(planner, inputs_.pages, goal_, inputs_.brief, count, pickFailures);
    const QList<TourCandidate> picks = co_await std::move(picking);
    // A failure that every later request would meet too (a refused key, the local model's time
    // limit) ends the asking. Met by the pick, it would be met by every line: the tour ends with it
    // as it does when no line request is answered.
    if (pickFailures.lastError && pickFailures.lastError->laterRequestsFailToo())
        pickFailures.lastError->raise();

    // The line requests on their own: a planner that answers none of them ends the tour with its
    // error instead of recording a silent one.
    PlannerFailures lineFailures;
    // Turned off after a failure that later requests would meet too; the remaining picks are then
    // added without a line, and no closing line is requested.
    bool asking = true;
    QStringList said;
    for (int i = 0; i < picks.size(); ++i) {
        if (runner_.stopRequested()) break;
        const TourCandidate& pick = picks[i];
        QString line;
        QString droppedBecause = QStringLiteral("the AI gave no answer");
        // lastError may stem from an earlier line, so the count is compared to tell whether this
        // request was the one that failed.
        const int failedBefore = lineFailures.failures;
        if (asking) {
            runner_.log(QStringLiteral("Writing the script… ") + QString::number(i + 1)
                + QStringLiteral(" of ") + QString::number(picks.size()));
            auto writing = writeTourLine(planner, i == 0 ? TourLineKind::opening : TourLineKind::sectionLine,
                inputs_.brief, pick.section, goal_, said, lineFailures, &droppedBecause);
            line = co_await std::move(writing);
        }
        // Earlier lines go along with each later request, the closing one included.
        if (!line.isEmpty()) said.append(line);
        stops_.append(TourStop { pick.pageURL, pick.section, line, std::nullopt, 0 });
        const QString stop = QStringLiteral("Stop ") + QString::number(i + 1) + QStringLiteral(": ")
            + pick.section.title + QStringLiteral(" · ");
        if (line.isEmpty()) {
            // Shown without a word it would be a silent stretch of the video: it is left out.
            runner_.logProblem(
                stop + QStringLiteral("left out of the video, as ") + droppedBecause + QLatin1Char('.'));
        } else {
            runner_.logDetail(stop + line);
        }
        if (asking && lineFailures.failures > failedBefore
            && lineFailures.lastError->laterRequestsFailToo()) {
            asking = false;
            runner_.logProblem(QStringLiteral("The rest of the script is left unwritten: ")
                + lineFailures.lastError->message());
        }
    }
    if (asking) {
        auto closing = writeTourLine(
            planner, TourLineKind::callToAction, inputs_.brief, std::nullopt, goal_, said, lineFailures);
        closingLine_ = co_await std::move(closing);
    }
    if (lineFailures.allFailed() && lineFailures.lastError) lineFailures.lastError->raise();
    // Answers none of which made a line (as a model too small for the job writes) would record a
    // tour without a word.
    if (said.isEmpty() && closingLine_.isEmpty() && !runner_.stopRequested())
        throw PlannerError::badResponse(kNoScriptText);
}

// Returns nothing for a clip of 0.1 s or less, which the callers treat as having no sound. The
// voice's own error passes through.
QCoro::Task<std::optional<TourTake::Clip>> TourTake::render(const QString& line, const QString& name)
{
    const QString path = QDir(inputs_.folder).filePath(name);
    // A voice that cannot speak ends the tour here, before anything is recorded.
    auto rendering = inputs_.voice->render(line, path);
    const double length = co_await std::move(rendering);
    if (length <= kShortestClip) co_return std::nullopt;
    co_return Clip { path, length };
}

// Brings a stop into view by the first way that fits: a change of page, a click on a link to the
// section's anchor near the top of the window, or a plain scroll.
QCoro::Task<void> TourTake::moveTo(int index)
{
    // The first stop is the page as it opened, at its top.
    if (index == 0) co_return;
    const TourStop& stop = stops_[index];
    const SiteSection& section = stop.section;
    const PageState page = co_await browser_.readPage(false);

    if (pageKey(QUrl(stop.pageURL)) != pageKey(browser_.url())) {
        co_await changePage(stop, page);
        co_return;
    }

    if (!section.anchor.isEmpty()) {
        // The leading # makes the whole fragment match: the anchor "faq" fits a link ending in
        // "#faq" but not one ending in "#my-faq".
        const QString fragment = QLatin1Char('#') + section.anchor;
        const auto link = std::find_if(page.elements.begin(), page.elements.end(), [&](const PageElement& e) {
            return e.role == QLatin1String("link") && e.extra.endsWith(fragment) && e.y >= 0
                && e.y < kAnchorLinkBand;
        });
        if (link != page.elements.end()) {
            // Asked before the cursor moves, so a link without an offset falls through to the
            // plain scroll with no click recorded.
            if (const std::optional<double> offset = co_await browser_.anchorOffset(link->id)) {
                const QPointF point(
                    (link->x + link->w / 2) / kViewWidth, (link->y + link->h / 2) / kViewHeight);
                co_await track_->glide(point, kGlideTime);
                clicks_.push_back({ recordingNow(), point.x(), point.y() });
                co_await Clock::shared().sleep(kBeforeAnchor);
                co_await browser_.followAnchor(link->id, *offset);
                co_return;
            }
        }
    }
    const double top = co_await browser_.scrollTop();
    // The section may lie above the present position, hence the absolute distance.
    co_await browser_.smoothScroll(section.top, samePageScrollTime(std::abs(section.top - top)), false);
}

// Follows a visible link to the stop's page if there is one and otherwise loads the address, then
// cuts the waiting out of the movie. `page` must be the page still showing, since its link
// positions and ids are used for the click.
QCoro::Task<void> TourTake::changePage(const TourStop& stop, const PageState& page)
{
    const QUrl target(stop.pageURL);
    const QString targetKey = pageKey(target);
    const QUrl current = browser_.url();
    std::optional<PageElement> link;
    // A target without a path, such as a bare host, skips the search and is loaded directly.
    if (target.isValid() && !target.path().isEmpty()) {
        for (const PageElement& e : page.elements) {
            if (e.role != QLatin1String("link") || e.y < 0 || e.y >= kPageLinkBand) continue;
            const QUrl href(e.extra);
            if (!href.isValid()) continue;
            // Links may be relative, so each is resolved against the current address before the
            // keys are compared; the first match in page order is taken.
            if (pageKey(current.resolved(href)) == targetKey) {
                link = e;
                break;
            }
        }
    }

    double cutStart = 0;
    if (link) {
        // The page's own link: following it is the page's navigation, not an address we load.
        const QPointF point((link->x + link->w / 2) / kViewWidth, (link->y + link->h / 2) / kViewHeight);
        co_await track_->glide(point, kGlideTime);
        const double clickTime = recordingNow();
        clicks_.push_back({ clickTime, point.x(), point.y() });
        // Kept to tell whether the click has changed the page yet: an unchanged address means the
        // navigation is still to come and has to be waited for.
        const QUrl before = browser_.url();
        co_await browser_.click(link->id);
        co_await Clock::shared().sleep(kAfterLinkClick);
        // A page that has already loaded is not waited for: no other end of a navigation comes.
        if (browser_.isLoading() || pageKey(browser_.url()) == pageKey(before))
            co_await browser_.waitForNavigation(kLinkNavigationWait);
        // The cut starts after the click's short pause, so the click itself stays in the movie.
        cutStart = clickTime + kAfterLinkClick;
    } else {
        cutStart = recordingNow();
        auto loading = browser_.loadPage(tourLoadAddress(stop.pageURL, inputs_.request.url, inputs_.origin));
        co_await std::move(loading);
    }
    co_await Clock::shared().sleep(kAfterPageChange);
    // Ending 0.2 s before the present keeps a moment of the new page ahead of the scroll. The 0.35
    // s pause above is longer than that, so the cut cannot end before it starts.
    cuts_.push_back({ cutStart, recordingNow() - kCutEndsEarly });
    if (stop.section.top > kScrolledTop)
        co_await browser_.smoothScroll(stop.section.top, newPageScrollTime(stop.section.top), false);
}

} // namespace tavelo
