#pragma once

#include "project/Project.h"

#include <QImage>

namespace tavelo {

// The longest side of a library thumbnail, in pixels.
inline constexpr int kThumbnailSide = 720;

// The moment of "screen.mov" a thumbnail shows: halfway through a short recording, else 1 s in.
double thumbnailTime(double duration);

// The picture a library card shows of a recording. "thumbnail.jpg" in its folder when that is a
// whole JPEG; otherwise (missing, unreadable, or cut short) a frame of "screen.mov" at
// thumbnailTime(), at most 720 × 720 pixels, written to "thumbnail.jpg" beside it and returned. A
// write failure only costs the cache. Null when no frame can be had; nothing is written then.
// Blocks on the disk and the decoder: call it off the GUI thread.
QImage loadThumbnail(const Project& project);

// Path of "thumbnail.jpg" in the project's folder.
QString thumbnailPath(const Project& project);

} // namespace tavelo
