#pragma once

#include <chrono>

namespace tavelo {

// Seconds on the one monotonic clock of a take: the screen and camera movies' starts and the
// pointer samples are all measured on it, so they can be lined up afterwards.
inline double hostTime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace tavelo
