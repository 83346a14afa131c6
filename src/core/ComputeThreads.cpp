#include "core/ComputeThreads.h"

#include "core/ProcessorCores.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavelo {

int computeThreads()
{
    // One core stays free for the window and a running recording, but on a machine of one or two
    // cores that would halve the speed or more.
    const int cores = availablePhysicalCores();
    return cores <= 2 ? cores : cores - 1;
}

int threadsForIdleProcessors(int most)
{
    if (most <= 1) return 1;
    return std::clamp(int(std::lround(idleProcessors(std::chrono::milliseconds(150)))), 1, most);
}

} // namespace tavelo
