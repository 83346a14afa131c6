#pragma once

// Holding a benchmark to fewer processors from inside, for the figures "on 2 cores" that a run on
// all of them prints as well.

#include <QDir>
#include <QString>

#include <sched.h>

// Holds every thread of this process to the first `count` processors it may use, as taskset
// would have; threads started later inherit it. `saved` receives the processors held before.
inline bool holdToProcessors(int count, cpu_set_t& saved)
{
    if (sched_getaffinity(0, sizeof saved, &saved) != 0) return false;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &some);
            ++taken;
        }
    }
    bool held = true;
    for (const QString& task :
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        held = sched_setaffinity(task.toInt(), sizeof some, &some) == 0 && held;
    return held;
}

inline void releaseProcessors(const cpu_set_t& saved)
{
    for (const QString& task :
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sched_setaffinity(task.toInt(), sizeof saved, &saved);
}
