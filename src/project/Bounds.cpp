#include "project/Bounds.h"

#include "project/Project.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

double clampedOrLow(double value, double low, double high)
{
    if (std::isnan(value)) return low;
    return std::clamp(value, low, high);
}

} // namespace

double boundedDuration(double duration, double movieDuration)
{
    double high = kMaxRecordingDuration;
    if (movieDuration >= 0 && movieDuration < high) high = movieDuration;
    return clampedOrLow(duration, 0, high);
}

std::int64_t boundedPixelSize(std::int64_t pixels)
{
    return std::clamp<std::int64_t>(pixels, 0, kMaxPixelSize);
}

double boundedBitmapSide(double pixels)
{
    return clampedOrLow(pixels, 0, kMaxBitmapSide);
}

double boundedPadding(double padding)
{
    return clampedOrLow(padding, 0, kMaxPadding);
}

std::int64_t boundedExportHeight(std::int64_t height)
{
    return std::clamp(height, kMinExportHeight, kMaxExportHeight);
}

std::int64_t boundedExportFPS(std::int64_t fps)
{
    return std::clamp(fps, kMinExportFPS, kMaxExportFPS);
}

bool isSafeBackgroundImageName(const QString& name)
{
    static const QString prefix = QStringLiteral("background-");
    if (!name.startsWith(prefix)) return false;
    const qsizetype dot = prefix.size() + 8;
    if (name.size() < dot + 2 || name.at(dot) != QLatin1Char('.')) return false;
    const auto isHex = [](char16_t c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    const auto isAlnum = [](char16_t c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    for (qsizetype i = prefix.size(); i < dot; ++i)
        if (!isHex(name.at(i).unicode())) return false;
    for (qsizetype i = dot + 1; i < name.size(); ++i)
        if (!isAlnum(name.at(i).unicode())) return false;
    return true;
}

QString safeBackgroundImagePath(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || !isSafeBackgroundImageName(name)) return {};
    const QString path = QDir(folder).filePath(name);
    // Whatever stands there that is not a regular file (a link, a pipe) is never read.
    return entryKind(path) == EntryKind::other ? QString() : path;
}

} // namespace tavelo
