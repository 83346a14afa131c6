/*
 * Keeps a synthetic pointer's position and appends a timed sample at each step of a glide or on
 * request, building the path that is later interpolated.
 */
#include "autodemo/CursorTrack.h"

#include "core/Clock.h"

#include <algorithm>

namespace tavelo {

namespace {

constexpr double kGlideStep = 0.016;

} // namespace

CursorTrack::CursorTrack(std::function<double()> clock)
    : clock_(std::move(clock))
{
    samples_.push_back({ 0, position_.x(), position_.y() });
}

double CursorTrack::easing(double progress)
{
    // The halves meet at 0.5, both giving 0.5. At 0.75, rest is 0.5 and the result 1 − 0.125 / 2 =
    // 0.9375.
    if (progress < 0.5) return 4 * progress * progress * progress;
    const double rest = 2 - 2 * progress;
    return 1 - rest * rest * rest / 2;
}

QCoro::Task<void> CursorTrack::glide(QPointF target, double duration)
{
    const QPointF start = position_;
    const double t0 = clock_();
    for (;;) {
        // A zero or negative duration arrives at once.
        const double progress = duration > 0 ? std::min((clock_() - t0) / duration, 1.0) : 1.0;
        const double eased = easing(progress);
        // The last step takes the target itself, so rounding can't leave the pointer beside it.
        position_ = progress >= 1 ? target : start + eased * (target - start);
        samples_.push_back({ clock_(), position_.x(), position_.y() });
        if (progress >= 1) co_return;
        co_await Clock::shared().sleep(kGlideStep);
    }
}

void CursorTrack::sample()
{
    samples_.push_back({ clock_(), position_.x(), position_.y() });
}

} // namespace tavelo
