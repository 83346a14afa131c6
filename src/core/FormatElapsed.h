#pragma once

#include <QString>

namespace tavelo {

// Seconds as minutes and seconds, "%d:%02d": whole seconds (truncated), minutes not wrapped at 60
// (3600 → "60:00"). Zero, negative and non-finite values read "0:00".
QString formatElapsed(double seconds);

} // namespace tavelo
