#pragma once

#include "project/VoiceTrack.h"

#include <QFuture>
#include <QString>

namespace tavelo {

// Reads the last audio track of a movie (the microphone when the computer's sound was recorded
// too), resampled to 16 kHz mono, and turns it into a `VoiceTrack`. Never fails outward: a movie
// that cannot be opened or decoded, or has no sound or less than one frame of it, gives the
// empty track. Blocks the calling thread for the whole decode.
VoiceTrack readVoiceTrack(const QString& moviePath);

// `readVoiceTrack` on the shared worker pool (JobQueue::workerPool()); returns at once.
QFuture<VoiceTrack> analyzeVoice(const QString& moviePath);

} // namespace tavelo
