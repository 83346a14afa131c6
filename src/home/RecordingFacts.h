#pragma once

#include "home/LibraryListing.h"
#include "project/Project.h"

#include <QString>

class QFontMetricsF;

namespace tavelo {

// What a library card shows of a recording's files besides its picture. Read off the GUI thread.
struct RecordingFacts {
    double editedDuration = 0; // seconds after the cuts
    qint64 movieBytes = 0; // "screen.mov" plus "camera.mov"
    bool hasVoice = false; // see recordedVoice

    bool operator==(const RecordingFacts&) const = default;
};

// The length after the cuts: the sum of end − start over "edit.json"'s "segments" (a missing or
// non-numeric end or start counts as 0). The recorded duration when the file can't be read (on the
// terms of openProjectFile) or parsed, is not a non-empty object, has no "segments", or they are not a
// non-empty list of objects.
double editedDuration(const Project& project);

// The sizes of "screen.mov" and "camera.mov" added up; a missing or unreadable file counts 0.
qint64 movieBytes(const Project& project);

// Whether "screen.mov" holds a microphone's track: an audio track besides the computer's sound
// (which the recorder writes first, when it recorded it). Reads the movie's header.
bool recordedVoice(const Project& project);

RecordingFacts readRecordingFacts(const Project& project);

// "1920 × 1080  ·  Webcam  ·  48.2 MB" for a recording ("Screen and voice" or "Screen only" in
// place of "Webcam" without a camera), "Today, 09:12  ·  12.5 MB" for an auto demo; the size part
// only when there are bytes.
QString recordingSubtitle(
    const Project& project, qint64 movieBytes, bool hasVoice, const LibraryCalendar& calendar);

// `subtitle` as drawn in `width` with `metrics`: whole when it fits; else with one space either side
// of its dots; else its middle part (the kind of a recording) shortened with an ellipsis, or left out,
// so that the pixel size and the byte size stay whole; else cut at the end.
QString fittedSubtitle(const QString& subtitle, const QFontMetricsF& metrics, qreal width);

// A byte count in decimal units, as the file manager shows file sizes ("48.2 MB").
QString byteSizeText(qint64 bytes);

} // namespace tavelo
