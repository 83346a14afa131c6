#pragma once

#include "media/RecognisedWord.h"
#include "project/EditSettings.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <vector>

namespace tavelo {

// Groups recognised words into short captions: a new caption starts after a pause of more than
// 0.7 s, when the text would pass 38 characters, after 7 words, or after a word that ends a sentence.
// A caption runs from its first word to its last word's end (at least 0.25 s of it), then stays up
// to 0.6 s longer, until 0.02 s before the next one, and never overlaps it.
std::vector<CaptionItem> groupCaptions(const std::vector<RecognisedWord>& words);

// The English whisper model captions use when it is in place (the data folder's
// "Tavelo/Whisper/ggml-base.en.bin"), the length and SHA-256 it must have to be used (a negative
// length is not checked), and where the model hub's repository keeps it.
struct WhisperModelFile {
    QString path;
    QByteArray digest;
    qint64 bytes = -1;
    static WhisperModelFile standard();
    static const QString kRepository;
    static const QString kFileName;
};

// How a sound was recognised: its words, and a one-line note when whisper's model was there but
// could not be used, so pocketsphinx recognised it instead.
struct SpeechRecognition {
    std::vector<RecognisedWord> words;
    QString note;
};

// Recognises the sound file with whisper when `model` is on disk with its digest, else with
// pocketsphinx. Throws TranscriptionError (unavailable when neither can run, failed). Blocks.
SpeechRecognition recogniseSpeech(const QString& soundPath, const WhisperModelFile& model);

// The captions of a recording's narration: its last sound track is written as "narration.m4a" in
// `folder` (replaced on every run and left there), recognised on the device (see recogniseSpeech)
// and grouped. Empty when no word was recognised. Throws TranscriptionError (unavailable, noAudio,
// failed). Blocks.
std::vector<CaptionItem> transcribeCaptions(const QString& moviePath, const QString& folder,
    const WhisperModelFile& model = WhisperModelFile::standard());

// The same on the shared worker pool; returns at once.
QFuture<std::vector<CaptionItem>> captions(const QString& moviePath, const QString& folder);

} // namespace tavelo
