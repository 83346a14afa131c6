#include "project/ExportSize.h"

#include "project/Bounds.h"

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

double even(double value)
{
    return std::round(value / 2) * 2; // std::round rounds halves away from zero
}

} // namespace

QSizeF exportSize(AspectPreset aspect, const RecordingMeta& meta)
{
    switch (aspect) {
    case AspectPreset::wide:
        return { 1920, 1080 };
    case AspectPreset::tall:
        return { 1080, 1920 };
    case AspectPreset::square:
        return { 1080, 1080 };
    case AspectPreset::classic:
        return { 1440, 1080 };
    case AspectPreset::original:
        break;
    }
    const std::int64_t pixelWidth = boundedPixelSize(meta.pixelWidth);
    const std::int64_t pixelHeight = boundedPixelSize(meta.pixelHeight);
    const std::int64_t width = std::min<std::int64_t>(pixelWidth, 1920);
    const double height = static_cast<double>(pixelHeight) * static_cast<double>(width)
        / static_cast<double>(std::max<std::int64_t>(pixelWidth, 1));
    return { even(static_cast<double>(width)), even(height) };
}

} // namespace tavelo
