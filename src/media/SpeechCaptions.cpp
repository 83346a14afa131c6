/*
 * Turns a movie's narration into timed captions. The sound is extracted to a file, a recogniser
 * turns it into words with times, and the words are gathered into groups that each become one
 * caption. Whisper is tried when its model file exists; pocketsphinx takes over when the file is
 * absent or refused.
 */
#include "media/SpeechCaptions.h"

#include "core/JobQueue.h"
#include "core/UserCharacters.h"
#include "media/NarrationExtractor.h"
#include "media/Transcriber.h"
#include "media/TranscriptionError.h"
#include "media/WhisperTranscriber.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace tavelo {

namespace {

constexpr double kLongestPause = 0.7;
constexpr int kLongestText = 38;
constexpr int kMostWords = 7;
constexpr double kShortestLastWord = 0.25;
constexpr double kLinger = 0.6;
constexpr double kSeparation = 0.02;

// Looks at the last character alone, so a full stop followed by a closing quote does not count.
bool endsSentence(const QString& text)
{
    return text.endsWith(u'.') || text.endsWith(u'?') || text.endsWith(u'!');
}

// Closes the group as one caption and empties it for the next; an empty group adds nothing. A last
// word at 4.0 s that lasts 0.1 s ends the caption at 4.25 s.
void makeCaption(std::vector<RecognisedWord>& group, std::vector<CaptionItem>& captions)
{
    if (group.empty()) return;
    QStringList texts;
    for (const RecognisedWord& word : group)
        texts << word.text;
    const RecognisedWord& last = group.back();
    captions.push_back(CaptionItem { QUuid::createUuid(), group.front().timestamp,
        last.timestamp + std::max(kShortestLastWord, last.duration), texts.join(u' ') });
    group.clear();
}

} // namespace

std::vector<CaptionItem> groupCaptions(const std::vector<RecognisedWord>& words)
{
    std::vector<CaptionItem> captions;
    std::vector<RecognisedWord> group;
    int groupLength = 0; // the group's characters with one space after each word
    for (const RecognisedWord& word : words) {
        if (!group.empty()) {
            const RecognisedWord& last = group.back();
            const bool pause = word.timestamp - (last.timestamp + last.duration) > kLongestPause;
            // The count already holds the space before the new word: after "hello" it is 6, so 32
            // more characters still fit and 33 do not. A single longer word gets a caption of its
            // own.
            const bool tooLong = groupLength + characterCount(word.text) > kLongestText;
            const bool tooMany = int(group.size()) >= kMostWords;
            if (pause || tooLong || tooMany || endsSentence(last.text)) {
                makeCaption(group, captions);
                groupLength = 0;
            }
        }
        group.push_back(word);
        groupLength += characterCount(word.text) + 1;
    }
    // No later word closes the last group.
    makeCaption(group, captions);

    for (size_t i = 0; i + 1 < captions.size(); ++i) {
        CaptionItem& caption = captions[i];
        const double next = captions[i + 1].start;
        // With an end of 2.0 and the next start at 2.3, the caption stays until 2.28; with the
        // next at 3.0, until 2.6. The inner maximum keeps the gap from shortening a caption, and
        // the line below cuts real overlaps. The last caption keeps its end.
        caption.end = std::min(caption.end + kLinger, std::max(caption.end, next - kSeparation));
        caption.end = std::min(caption.end, next);
    }
    return captions;
}

const QString WhisperModelFile::kRepository = QStringLiteral("ggerganov/whisper.cpp");
const QString WhisperModelFile::kFileName = QStringLiteral("ggml-base.en.bin");

WhisperModelFile WhisperModelFile::standard()
{
    // The base English model: tiny.en makes too many mistakes to spare people retyping, and base
    // runs faster than real time on two cores. Its length and SHA-256 are those the model hub
    // and the model's other public copies agree on.
    return { QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Tavelo/Whisper/") + kFileName,
        QByteArrayLiteral("a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002"), 147'951'465 };
}

SpeechRecognition recogniseSpeech(const QString& soundPath, const WhisperModelFile& model)
{
    QString note;
    if (QFile::exists(model.path)) {
        // Only loading the model is inside the try. An error from recognise() below reaches the
        // caller and does not start pocketsphinx.
        std::optional<WhisperTranscriber> whisper;
        try {
            whisper.emplace(model.path, model.digest, model.bytes);
        } catch (const TranscriptionError&) {
            note = QStringLiteral(
                "The whisper speech model could not be used, so captions come from pocketsphinx.");
        }
        if (whisper) return { whisper->recognise(soundPath), {} };
    }
    if (!Transcriber::isAvailable()) throw TranscriptionError::unavailable();
    return { Transcriber::recognise(soundPath), note };
}

std::vector<CaptionItem> transcribeCaptions(
    const QString& moviePath, const QString& folder, const WhisperModelFile& model)
{
    // Without a recogniser nothing is written.
    if (!QFile::exists(model.path) && !Transcriber::isAvailable()) throw TranscriptionError::unavailable();
    // The name is fixed, so runs at the same time need different folders.
    const QString narration = QDir(folder).filePath(QStringLiteral("narration.m4a"));
    extractNarration(moviePath, narration);
    return groupCaptions(recogniseSpeech(narration, model).words);
}

QFuture<std::vector<CaptionItem>> captions(const QString& moviePath, const QString& folder)
{
    // The paths are captured by value because the job can outlive the caller's strings.
    return runOnWorkerPool([moviePath, folder] { return transcribeCaptions(moviePath, folder); });
}

} // namespace tavelo
