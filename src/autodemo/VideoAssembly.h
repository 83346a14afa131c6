#pragma once

#include "autodemo/DemoTake.h"
#include "project/EditSettings.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <vector>

namespace tavelo {

// A narration clip to lay under the movie: its file and its start in recording time.
struct ClipPlacement {
    QString path;
    double at = 0;
};

// Makes the project's narrated "screen.mov" from the take's silent raw movie: its H.264 video
// copied unchanged into a QuickTime movie with faststart, and, when there are clips, one mono AAC
// track at 48 kHz holding them at their times (in 1/600 s), each pushed back to start when the
// one before ends and cut at the movie's end D, silence everywhere else over 0…D. Returns D in
// seconds. The movie is written beside `output` and renamed over it, so a failure leaves no half
// file. Throws: the media error of a file that cannot be read, RecordingError::noDisplay for a raw
// movie without video, PlannerError "Couldn't prepare the video." when no muxer or encoder can be
// made. Runs on a worker thread; the caller only awaits it.
QCoro::Task<double> prepareVideo(QString raw, std::vector<ClipPlacement> clips, QString output);
// The same on the calling thread.
double prepareVideoBlocking(
    const QString& raw, const std::vector<ClipPlacement>& clips, const QString& output);

// The kept segments for the take's waiting ranges: each range shrunk by 0.15 s at both ends and
// kept when longer than 0.4 s, the pieces between them kept in time order, a tail of 0.1 s or
// less dropped. Never empty: (0, D) when nothing is cut.
std::vector<Segment> segments(const std::vector<TakeCut>& cuts, double duration);

// The captions of one spoken line starting at `at` and lasting `length` seconds: its words in
// chunks of at most six (three to five when a word ends a clause), each shown for its share of
// the length. Empty for a line without words.
std::vector<CaptionItem> captions(const QString& line, double at, double length);

} // namespace tavelo
