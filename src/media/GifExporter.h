#pragma once

#include "media/BuiltComposition.h"
#include "media/VideoComposition.h"

#include <QFuture>
#include <QSizeF>
#include <QString>

#include <cstdint>

namespace tavelo {

inline constexpr int kGifFrameRate = 15;

// Frames of a GIF of an edited video `length` seconds long: one per 1/15 s, at least one.
std::int64_t gifFrameCount(double length);
// Output time of GIF frame `index`: 0 for the first, then index / 15 but never past 0.02 s before
// the end.
double gifFrameTime(std::int64_t index, double length);
// The GIF's picture size for an export base size: 640 pixels on the longer side, both sides even.
QSizeF gifSize(QSizeF base);

// Exports the composition as an animated GIF (looping for ever, 1/15 s per frame) at the video
// composition's render size: every frame drawn by the frame compositor at exactly its time from the
// composition's snapshot box (hand it a frozen copy). One palette for the whole GIF, made from frames
// sampled across it, and error-diffusion dithering; frames after the first store only what changed.
// Frames stream to disk as they are made. Runs on the shared worker pool and returns at once; the
// future's progress goes from 0 to its maximum (1000) and cancelling it stops the export. The file at
// `path` is replaced only on success. Failures: MediaError code 20 "The GIF file could not be created."
// or code 21 "The GIF could not be saved.", or the compositor's error.
QFuture<void> exportGif(
    const BuiltComposition& built, const VideoComposition& video, double length, const QString& path);

} // namespace tavelo
