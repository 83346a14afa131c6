#pragma once

#include "project/RecordingMeta.h"

#include <QPointF>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

namespace tavelo {

// The synthetic pointer of a take: where it is and the path it took, in recording time and in
// positions normalised to the 1280 × 800 viewport (origin top left). The takes move it before
// every click and sample it where it must be seen resting, since the renderer interpolates
// linearly between samples. GUI thread only.
class CursorTrack {
public:
    // `clock` gives the current recording time in seconds.
    explicit CursorTrack(std::function<double()> clock);

    const std::vector<CursorSample>& samples() const { return samples_; }
    QPointF position() const { return position_; }
    double now() const { return clock_(); }

    // Moves to `target` with cubic ease in and out over `duration` seconds, leaving a sample about
    // every 16 ms; the last lies exactly on the target.
    QCoro::Task<void> glide(QPointF target, double duration);
    // Appends a sample at the current position.
    void sample();

    // The eased share of a glide after the share `progress` (0…1) of its time.
    static double easing(double progress);

    // Where a new take's pointer rests: a little below the centre.
    static constexpr QPointF kRestingPosition { 0.5, 0.55 };

private:
    std::function<double()> clock_;
    QPointF position_ = kRestingPosition;
    std::vector<CursorSample> samples_;
};

} // namespace tavelo
