#pragma once

#include <QString>

namespace tavelo {

// A byte count as the models show it: decimal units, megabytes below 10^9 bytes and gigabytes from
// there on, with at most three significant figures ("860 MB", "12.5 MB", "1.72 GB", "1,000 MB").
QString byteCountText(qint64 bytes);

} // namespace tavelo
