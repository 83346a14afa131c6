#include "capture/CursorTracker.h"

#include "capture/CaptureGeometry.h"
#include "capture/HostTime.h"
#include "capture/TakeJournal.h"
#include "capture/X11ButtonPresses.h"
#include "capture/X11Connection.h"
#include "core/ThreadName.h"

#include <algorithm>
#include <chrono>

namespace tavelo {

namespace {

// A recorded display's size is read again about every 240 ms.
constexpr int kDisplayRefreshTicks = 30;
// What was sampled since the last write goes to the journal about every 240 ms.
constexpr int kJournalTicks = 30;
static_assert(kJournalTicks * CursorTracker::kInterval <= CursorTracker::kJournalInterval);

} // namespace

CursorTracker::CursorTracker(QString displayName)
    : displayName_(std::move(displayName))
{
}

CursorTracker::~CursorTracker()
{
    stopRequested_ = true;
    if (thread_.joinable()) thread_.join();
}

QPointF CursorTracker::normalised(const QPointF& point, const QRectF& rect)
{
    return { (point.x() - rect.x()) / std::max(1.0, rect.width()),
        (point.y() - rect.y()) / std::max(1.0, rect.height()) };
}

void CursorTracker::start(
    std::optional<std::uint32_t> window, const QRectF& rect, TakeJournal* journal, bool followDisplay)
{
    if (thread_.joinable()) return;
    // Listening before the sampling thread runs: a press just after the start, while a busy
    // machine has yet to schedule that thread, would otherwise never be heard.
    presses_ = std::make_unique<X11ButtonPresses>(displayName_);
    thread_ = std::thread(
        [this, window, rect, journal, followDisplay] { run(window, rect, journal, followDisplay); });
}

void CursorTracker::run(
    std::optional<std::uint32_t> window, QRectF rect, TakeJournal* journal, bool followDisplay)
{
    nameCurrentThread("quillboard.cursor");
    X11Connection x11(displayName_);
    X11ButtonPresses& presses = *presses_;
    using Steady = std::chrono::steady_clock;
    const auto interval
        = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(kInterval));
    auto next = Steady::now();
    long tick = 0;
    // A recorded window's (or display's) picture of another size than the first is fitted into
    // the take's size; its pointer goes through the same fit. A window's place is read again at
    // every sample, a display's size about every 240 ms as the recorder reads it.
    const QRectF first = rect;
    const QSize take = pixelSizeFor(rect.size(), 1.0);
    auto inTake = [&](const QPointF& position) {
        return rect.size() == first.size() ? normalised(position, rect)
                                           : pointInFittedTake(position, rect, take);
    };
    // A press is a click where it lands in the picture: inside the rectangle and, in a window
    // take, on the recorded window itself rather than on a window lying over it. The pointer is
    // read as the press is read, which is at once unless the machine is busy.
    auto notePress = [&](double at) {
        const auto pointer = x11.pointer();
        if (!pointer) return;
        const QPointF p = inTake(pointer->position);
        const bool inside = p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1;
        if (!inside || (window && !x11.pointerIsOver(*window))) return;
        raw_.clicks.push_back({ at, p.x(), p.y() });
    };
    std::size_t journaledSamples = 0, journaledClicks = 0;
    auto writeJournal = [&] {
        if (!journal) return;
        Track fresh;
        fresh.samples.assign(raw_.samples.begin() + std::ptrdiff_t(journaledSamples), raw_.samples.end());
        fresh.clicks.assign(raw_.clicks.begin() + std::ptrdiff_t(journaledClicks), raw_.clicks.end());
        journal->writeTrack(fresh);
        journaledSamples = raw_.samples.size();
        journaledClicks = raw_.clicks.size();
    };
    while (!stopRequested_ && !x11.hasError()) {
        const auto pointer = x11.pointer();
        const double t = hostTime();
        ++tick;
        if (window) {
            if (const auto bounds = x11.windowRect(*window); bounds && bounds->width() > 1) rect = *bounds;
        } else if (followDisplay && tick % kDisplayRefreshTicks == 0) {
            if (const QRect now = x11.mainDisplay(); now.width() > 1 && now.height() > 1) rect = now;
        }
        if (pointer) {
            const QPointF p = inTake(pointer->position);
            raw_.samples.push_back({ t, p.x(), p.y() });
        }
        if (tick % kJournalTicks == 0) writeJournal();
        next += interval;
        const auto now = Steady::now();
        if (now > next) next = now;
        while (!stopRequested_ && Steady::now() < next) {
            for (double at : presses.wait(next))
                notePress(at);
        }
    }
    // The presses made up to the stop.
    for (double at : presses.pending())
        notePress(at);
    writeJournal();
}

CursorTracker::Track CursorTracker::stop(double hostStart, double duration)
{
    stopRequested_ = true;
    if (thread_.joinable()) thread_.join();
    return trimmed(raw_, hostStart, duration);
}

CursorTracker::Track CursorTracker::trimmed(const Track& raw, double hostStart, double duration)
{
    Track result;
    for (const CursorSample& sample : raw.samples) {
        const double t = sample.t - hostStart;
        if (t < 0) continue;
        result.samples.push_back({ t, std::clamp(sample.x, -1.0, 2.0), std::clamp(sample.y, -1.0, 2.0) });
    }
    for (const ClickEvent& click : raw.clicks) {
        const double t = click.t - hostStart;
        if (t < 0 || t >= duration - kEndClickMargin) continue;
        result.clicks.push_back({ t, click.x, click.y });
    }
    return result;
}

} // namespace tavelo
