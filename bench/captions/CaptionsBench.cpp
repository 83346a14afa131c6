// Speech figures. Captions: the word error rate and speed of recognition on real read speech (the
// LibriVox clips of pocketsphinx-testdata, against their transcripts) for each recogniser whose
// model is present (whisper's: the data folder's "Tavelo/Whisper/ggml-base.en.bin"). Narration: how fast
// flite speaks, over every flite voice and a set of typical narration lines. Speeds are real-time factors:
// seconds of work per second of speech, lower is faster.
//
//   bench_captions [TESTDATA_FOLDER]   (default: /usr/share/pocketsphinx/test/data/librivox)

#include "media/SpeechCaptions.h"
#include "media/Transcriber.h"
#include "media/WhisperTranscriber.h"
#include "voice/EspeakWorker.h"
#include "voice/FliteSpeech.h"
#include "voice/SystemSynthesizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const char* const narrationLines[] = {
    "Welcome to the dashboard. Let's create a new invoice for a sample client.",
    "Click New invoice in the top right corner.",
    "Type the client's name, then choose the currency from the list.",
    "Add a line for the consulting work, with a quantity of ten hours.",
    "The total updates as you type, including tax.",
    "Now click Send, and the invoice goes out by email.",
    "That's it. Your client can pay online from the link in the message.",
};

QStringList wordsOf(const QString& text)
{
    QString plain = text.toLower();
    plain.replace(QRegularExpression(QStringLiteral("[^a-z0-9' ]")), QStringLiteral(" "));
    return plain.split(u' ', Qt::SkipEmptyParts);
}

// Substitutions, insertions and deletions that turn `said` into `heard`.
qsizetype wordErrors(const QStringList& said, const QStringList& heard)
{
    std::vector<qsizetype> row(size_t(heard.size() + 1));
    for (qsizetype j = 0; j <= heard.size(); ++j)
        row[size_t(j)] = j;
    for (qsizetype i = 1; i <= said.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            row[size_t(j)] = std::min(
                { above + 1, row[size_t(j - 1)] + 1, diagonal + (said[i - 1] == heard[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[size_t(heard.size())];
}

struct Clip {
    QString path;
    QStringList words;
    double seconds = 0;
};

// The clips of the folder's "transcription" file: "<s> words </s> (file id)" lines.
std::vector<Clip> readClips(const QString& folder)
{
    std::vector<Clip> clips;
    QFile file(folder + QStringLiteral("/transcription"));
    if (!file.open(QIODevice::ReadOnly)) return clips;
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\(([^)]+)\\)"));
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw).trimmed());
        if (!match.hasMatch()) continue;
        const QString path = folder + u'/' + match.captured(2) + QStringLiteral(".wav");
        // 16 kHz mono 16-bit with a 44-byte header.
        const double seconds = double(QFile(path).size() - 44) / (16000 * 2);
        clips.push_back({ path, wordsOf(match.captured(1)), seconds });
    }
    return clips;
}

void benchRecogniser(const char* engine, const std::vector<Clip>& clips,
    const std::function<std::vector<tavelo::RecognisedWord>(const QString&)>& recognise)
{
    qsizetype errors = 0;
    qsizetype spoken = 0;
    double audio = 0;
    QElapsedTimer timer;
    timer.start();
    for (const Clip& clip : clips) {
        QStringList heard;
        for (const tavelo::RecognisedWord& word : recognise(clip.path))
            heard += wordsOf(word.text);
        errors += wordErrors(clip.words, heard);
        spoken += clip.words.size();
        audio += clip.seconds;
    }
    const double working = timer.nsecsElapsed() / 1e9;
    std::printf("captions_wer: %.1f %% (%s)\n",
        100.0 * double(errors) / double(std::max<qsizetype>(spoken, 1)), engine);
    std::printf("captions_rtf: %.3f ratio (%s)\n", working / audio, engine);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");
    const std::vector<Clip> clips = readClips(folder);
    if (clips.empty()) {
        std::fprintf(stderr, "No clips with transcripts in %s\n", qPrintable(folder));
        return 1;
    }
    if (tavelo::Transcriber::isAvailable())
        benchRecogniser(
            "pocketsphinx", clips, [](const QString& path) { return tavelo::Transcriber::recognise(path); });
    // whisper's figures include loading the model, as making captions does each time.
    const tavelo::WhisperModelFile whisperModel = tavelo::WhisperModelFile::standard();
    if (QFile::exists(whisperModel.path)
        && !tavelo::WhisperTranscriber::hasDigest(whisperModel.path, whisperModel.digest))
        std::fprintf(stderr, "%s is not the pinned whisper model: left out\n", qPrintable(whisperModel.path));
    else if (QFile::exists(whisperModel.path)) {
        benchRecogniser("whisper", clips, [&whisperModel](const QString& path) {
            return tavelo::WhisperTranscriber(whisperModel.path, whisperModel.digest).recognise(path);
        });
    }

    double spoken = 0;
    double working = 0;
    for (const tavelo::SystemVoice& voice : tavelo::FliteSpeech::voices()) {
        const QString name = tavelo::FliteSpeech::voiceName(voice.identifier);
        // Loading a voice is a one-time cost per process; it is left out of the figures.
        const auto [seconds, elapsed]
            = tavelo::EspeakWorker::shared()
                  .run([name] {
                      tavelo::FliteSpeech::speakInJob(QStringLiteral("Ready."), name, 1);
                      QElapsedTimer timer;
                      timer.start();
                      double audio = 0;
                      for (const char* line : narrationLines) {
                          const tavelo::SpeechSamples speech = tavelo::FliteSpeech::speakInJob(
                              QString::fromUtf8(line), name, tavelo::SystemSynthesizer::narrationStretch());
                          audio += double(speech.samples.size()) / speech.sampleRate;
                      }
                      return std::pair { audio, timer.nsecsElapsed() / 1e9 };
                  })
                  .result();
        std::printf("narration_rtf_%s: %.4f ratio\n", qPrintable(name), elapsed / seconds);
        spoken += seconds;
        working += elapsed;
    }
    std::printf("narration_rtf: %.4f ratio\n", working / spoken);
    return 0;
}
