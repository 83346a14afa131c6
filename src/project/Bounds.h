#pragma once

#include <QString>

#include <cstdint>
#include <limits>

namespace tavelo {

// Limits applied where a stored value is used (snapshot, drawing, export) so that a hostile or
// damaged file cannot crash the application or exhaust memory. The stored values themselves are
// never rewritten; every limit is wide enough for any value the editor or recorder can produce.
// NaN goes to the lower limit.

inline constexpr double kMaxRecordingDuration = 24 * 60 * 60; // seconds
inline constexpr std::int64_t kMaxPixelSize = 16384;
inline constexpr double kMaxBitmapSide = 8192; // pixels of any drawn image
inline constexpr double kMaxPadding = 0.49; // below 0.5 keeps a screen area
inline constexpr std::int64_t kMinExportHeight = 2;
inline constexpr std::int64_t kMaxExportHeight = 4320;
inline constexpr std::int64_t kMinExportFPS = 1;
inline constexpr std::int64_t kMaxExportFPS = 240;

// A recording's duration in 0…24 h, and never beyond the movie's own length when that is known.
double boundedDuration(double duration, double movieDuration = std::numeric_limits<double>::infinity());
// A pixel width or height of a recording in 0…16384.
std::int64_t boundedPixelSize(std::int64_t pixels);
// The side of a bitmap to draw (cursor size × scale, caption font size × output factor) in 0…8192.
double boundedBitmapSide(double pixels);
// The margin around the screen picture in 0…0.49 of the output's shorter side.
double boundedPadding(double padding);
std::int64_t boundedExportHeight(std::int64_t height);
std::int64_t boundedExportFPS(std::int64_t fps);

// True for the bare names the background importer makes: "background-", 8 hexadecimal digits, a
// point and an extension of ASCII letters and digits (no separators, no "..").
bool isSafeBackgroundImageName(const QString& name);
// The path of the background image inside `folder`, or an empty string when `name` is not a safe
// name or something other than a regular file (a link, a pipe) stands there: such a stored name is
// kept in the settings but drawn as no image, and never read or deleted.
QString safeBackgroundImagePath(const QString& folder, const QString& name);

} // namespace tavelo
