#pragma once

#include <QString>

namespace tavelo {

// The machine's installed memory in GiB, rounded to the nearest whole number (halves away from
// zero). It counts the online memory blocks of /sys/devices/system/memory when they are there,
// since MemTotal reads below the installed figure (the kernel keeps some for itself); otherwise the
// physical pages. Never fails.
int physicalMemoryGB();

// `bytes` in GiB, rounded as above (15.6 GiB → 16, 15.4 GiB → 15).
int roundedGB(double bytes);

// The online-block count × block size under `memoryFolder` (a sysfs memory folder), or 0 when it
// cannot be read.
qint64 onlineMemoryBytes(const QString& memoryFolder);

} // namespace tavelo
