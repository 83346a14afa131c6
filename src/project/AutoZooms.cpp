#include "project/AutoZooms.h"

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

constexpr double kLead = 0.45; // seconds shown before a click
constexpr double kHold = 2.0; // seconds held after it
constexpr double kJoinGap = 0.7; // a click this close after a region joins it
constexpr double kOtherSpot = 0.22; // farther than this from the focus is another spot
constexpr double kKeepBeforeCut = 0.4; // the earlier region keeps at least this much
constexpr double kShortest = 0.3; // regions not longer than this are dropped

} // namespace

std::vector<ZoomRegion> autoZooms(const std::vector<ClickEvent>& clicks, double scale, double duration)
{
    std::vector<ClickEvent> sorted = clicks;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const ClickEvent& a, const ClickEvent& b) { return a.t < b.t; });

    std::vector<ZoomRegion> regions;
    for (const ClickEvent& click : sorted) {
        double start = click.t - kLead;
        if (start <= 0) start = 0;
        if (regions.empty() || start > regions.back().end + kJoinGap) {
            regions.push_back({ QUuid::createUuid(), start, click.t + kHold, click.x, click.y, scale });
            continue;
        }
        ZoomRegion& last = regions.back();
        const double dx = click.x - last.x;
        const double dy = click.y - last.y;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (distance > kOtherSpot) {
            start = std::max(start, last.start + kKeepBeforeCut);
            last.end = start;
            regions.push_back({ QUuid::createUuid(), start, click.t + kHold, click.x, click.y, scale });
        } else {
            last.end = click.t + kHold;
        }
    }

    std::vector<ZoomRegion> kept;
    for (ZoomRegion& region : regions) {
        if (region.end > duration) region.end = duration;
        if (region.end - region.start > kShortest) kept.push_back(region);
    }
    return kept;
}

} // namespace tavelo
