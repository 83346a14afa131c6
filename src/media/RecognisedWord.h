#pragma once

#include <QString>

namespace tavelo {

// One recognised word: its text and where it was spoken, in seconds from the start of the sound.
struct RecognisedWord {
    QString text;
    double timestamp = 0;
    double duration = 0;

    bool operator==(const RecognisedWord&) const = default;
};

} // namespace tavelo
