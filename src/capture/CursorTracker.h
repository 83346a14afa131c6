#pragma once

#include "project/RecordingMeta.h"

#include <QRectF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tavelo {

class TakeJournal;
class X11ButtonPresses;

// Samples the pointer every 8 ms during a take on its own thread "quillboard.cursor", normalised
// to the captured rectangle (a recorded window followed as it moves, and through the same fit as
// its picture once it is resized, as is a display whose resolution changed), and notes each press
// of the left button inside it as a click, at the moment of the press: presses are read as the
// display reports them, not sampled, so the shortest tap counts too. In a window take only presses
// on the recorded window count, not those on a window lying over it.
class CursorTracker {
public:
    static constexpr double kInterval = 0.008;
    // Clicks this close to the end (the press on the panel's Stop button) are not kept.
    static constexpr double kEndClickMargin = 0.8;
    // A killed take loses at most this much of its pointer track.
    static constexpr double kJournalInterval = 0.25;

    struct Track {
        std::vector<CursorSample> samples;
        std::vector<ClickEvent> clicks;
    };

    // `displayName` picks the X server; empty means $DISPLAY.
    explicit CursorTracker(QString displayName = {});
    ~CursorTracker();
    CursorTracker(const CursorTracker&) = delete;
    CursorTracker& operator=(const CursorTracker&) = delete;

    // `window` is the recorded window (window takes), `rect` the captured rectangle in root
    // coordinates; `followDisplay` for display takes, whose display may change its resolution.
    // With a `journal` (which must outlive stop()), the samples and clicks are appended to it as
    // they come, at least every kJournalInterval. Presses are heard from the moment it returns.
    void start(std::optional<std::uint32_t> window, const QRectF& rect, TakeJournal* journal = nullptr,
        bool followDisplay = false);
    // Ends sampling and returns samples and clicks in seconds of the screen movie.
    Track stop(double hostStart, double duration);

    // The stop rule on its own: times moved by -hostStart; samples before 0 dropped and clamped
    // to -1…2; clicks kept only in [0, duration - 0.8).
    static Track trimmed(const Track& raw, double hostStart, double duration);

    // One position relative to a rectangle (widths under 1 count as 1).
    static QPointF normalised(const QPointF& point, const QRectF& rect);

private:
    void run(std::optional<std::uint32_t> window, QRectF rect, TakeJournal* journal, bool followDisplay);

    QString displayName_;
    std::atomic<bool> stopRequested_ { false };
    // Made by start(), then read only by the sampling thread.
    std::unique_ptr<X11ButtonPresses> presses_;
    std::thread thread_;
    // Touched only by the sampling thread until it has been joined.
    Track raw_;
};

} // namespace tavelo
