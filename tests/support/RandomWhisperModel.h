#pragma once

#include <QByteArray>
#include <QString>

namespace tavelo::test {

// The sizes of a whisper model's encoder and decoder (both alike, as in the English models).
struct WhisperShape {
    int width = 64;
    int heads = 1;
    int layers = 1;
};

// The shape of the base English model captions download.
inline constexpr WhisperShape kBaseEnShape { 512, 8, 6 };

// Writes a whisper model in the real ggml file layout with random weights at `path`: the English
// vocabulary of 51,864 tokens, 16-bit float matrices as the published models have. Whisper loads
// and runs it as it would a trained one (at the same speed for the same shape), but what it "hears"
// is noise. The same shape gives the same bytes. False when the file could not be written.
bool writeRandomWhisperModel(const QString& path, WhisperShape shape = {});

// The file's SHA-256 in lower-case hex; empty when it cannot be read.
QByteArray fileSha256(const QString& path);

} // namespace tavelo::test
