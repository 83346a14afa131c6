#include "core/FormatElapsed.h"

#include <algorithm>
#include <cmath>

namespace tavelo {

QString formatElapsed(double seconds)
{
    // Callers pass finite times; anything else reads as no time rather than as garbage, and the
    // cap keeps the conversion to an integer defined.
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e15) : 0.0;
    const auto whole = static_cast<long long>(clamped);
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

} // namespace tavelo
