#pragma once

#include "media/RecognisedWord.h"

#include <QString>

#include <vector>

namespace tavelo {

// Speech recognition on the device with pocketsphinx and its US English model. Sound is read at
// 16 kHz mono and cut into utterances where the speech pauses; word times count from the start of
// the file. Filler tokens (silence, breath, noise) are left out and alternate pronunciations
// ("word(2)") are reported as the word.
class Transcriber {
public:
    // Whether the model files are where the pocketsphinx package installs them.
    static bool isAvailable();

    // The words spoken in the sound file, in order. Throws TranscriptionError: unavailable without
    // the model, failed when the file cannot be read. Blocks for the whole recognition.
    static std::vector<RecognisedWord> recognise(const QString& soundPath);
};

} // namespace tavelo
