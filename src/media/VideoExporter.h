#pragma once

#include "media/BuiltComposition.h"
#include "media/MovieWriter.h"
#include "media/VideoComposition.h"

#include <QFuture>
#include <QString>

namespace tavelo {

// How the MP4 is encoded. CRF 20 keeps screen text sharp. veryfast rather than ultrafast: an export
// is held up by reading and composing, not by x264, so ultrafast was no faster on the export
// benchmark (1080p60: 153 frames/s either way on 8 cores) while its files were 5.6 times larger.
// `threads` composing threads, 0 = from the cores.
struct MovieEncoding {
    QString preset = QStringLiteral("veryfast");
    int crf = 20;
    int threads = 0;
};

// The number of frames of an MP4 of `duration` seconds at `fps`: enough to cover it, at least one.
std::int64_t movieFrameCount(double duration, int fps);

// The writer settings of an MP4 export of `video` (picture only: the export adds its sound track).
MovieSettings movieExportSettings(const VideoComposition& video, const MovieEncoding& encoding);

// Exports the composition as an MP4 (H.264 + AAC, index at the front) at the video composition's
// render size and frame rate: every frame drawn by the frame compositor from the composition's
// snapshot box (hand it a frozen copy), the audio tracks mixed to stereo. Runs on the shared
// worker pool and returns at once. The future's progress goes from 0 to its maximum (1000) as
// frames are written; cancelling the future stops the export. The file at `path` is replaced only
// when the export succeeds. The future carries a MediaError when it fails.
QFuture<void> exportMovie(const BuiltComposition& built, const VideoComposition& video, const QString& path,
    MovieEncoding encoding = {});

} // namespace tavelo
