#pragma once

#include <QString>

namespace tavelo {

// Writes the last sound track of a movie (the microphone when the computer's sound was recorded
// too) as an AAC file (".m4a") at `outputPath`, from the movie's start for its whole length, so
// that times in it are times of the recording. An existing file there is replaced.
// Throws TranscriptionError: noAudio when the movie has no sound track, failed when the movie
// cannot be read or the file cannot be written.
void extractNarration(const QString& moviePath, const QString& outputPath);

} // namespace tavelo
