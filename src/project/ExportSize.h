#pragma once

#include "project/Enumerations.h"
#include "project/RecordingMeta.h"

#include <QSizeF>

namespace tavelo {

// The base pixel size of the output for an aspect preset: 1920×1080, 1080×1920, 1080×1080,
// 1440×1080, or for `original` the recording's shape at most 1920 wide, both sides even.
// Only the meta's pixel size is read (bounded to 0…16384 first, so a hostile file cannot ask for
// an enormous frame).
QSizeF exportSize(AspectPreset aspect, const RecordingMeta& meta);

} // namespace tavelo
