#pragma once

#include "project/Project.h"

#include <QImage>

namespace tavelo {

// The longest side of a library thumbnail, in pixels.
inline constexpr int kThumbnailSide = 720;

// The moment of "screen.mov" a thumbnail shows: halfway through a short recording, else 1 s in.
double thumbnailTime(double duration);

// The picture a library card shows of a recording. "thumbnail.jpg" in its folder when that is a
// whole JPEG (read on the terms of openProjectFile: a regular file, not a link, of a thumbnail's
// size); otherwise a frame of "screen.mov" at thumbnailTime(), at most 720 × 720 pixels, written to
// "thumbnail.jpg" beside it (replacing whatever was there) and returned. A write failure only
// costs the cache. Null when no frame can be had; nothing is written then. With a valid `cover`
// the picture returned is scaled down to the smallest size that still covers it, keeping its
// aspect (the file keeps its own size). Blocks on the disk and the decoder: call it off the GUI
// thread.
QImage loadThumbnail(const Project& project, QSize cover = {});

// Path of "thumbnail.jpg" in the project's folder.
QString thumbnailPath(const Project& project);

} // namespace tavelo
