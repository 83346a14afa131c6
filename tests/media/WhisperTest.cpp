#include "MediaFixture.h"

#include "media/SpeechCaptions.h"
#include "media/TranscriptionError.h"
#include "media/WhisperTranscriber.h"
#include "support/RandomWhisperModel.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// 16 kHz mono: silence with a 220 Hz tone at `level` over each (start, end) stretch, in seconds.
std::vector<float> toneBursts(
    double seconds, const std::vector<std::pair<double, double>>& bursts, float level = 0.3f)
{
    std::vector<float> samples(size_t(seconds * WhisperTranscriber::kSampleRate));
    for (const auto& [start, end] : bursts) {
        for (size_t i = size_t(start * 16000); i < size_t(end * 16000) && i < samples.size(); ++i)
            samples[i] = level * float(std::sin(2 * M_PI * 220 * double(i) / 16000));
    }
    return samples;
}

bool speak(const QString& sentence, const QString& wavPath)
{
    return makeMediaFixture({ "-f", "lavfi", "-i", "flite=text='" + sentence + "':voice=slt" }, wavPath);
}

} // namespace

TEST(WhisperGate, OnlyStretchesLoudEnoughForSpeechAreRecognised)
{
    using Spans = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        std::vector<float> samples;
        Spans expected;
    };
    std::vector<float> quietHiss(16000 * 3);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> hiss(-0.001f, 0.001f); // about -65 dBFS
    for (float& sample : quietHiss)
        sample = hiss(random);
    const std::vector<Case> cases {
        { "silence", std::vector<float>(16000 * 5), {} },
        { "quiet hiss", quietHiss, {} },
        { "one burst, widened by 0.2 s", toneBursts(5, { { 1.02, 2.01 } }), { { 0.82, 2.22 } } },
        { "a short gap is bridged", toneBursts(5, { { 1.02, 2.01 }, { 2.31, 3.0 } }), { { 0.82, 3.21 } } },
        { "a long pause parts them", toneBursts(6, { { 1.02, 2.01 }, { 3.6, 4.5 } }),
            { { 0.82, 2.22 }, { 3.39, 4.71 } } },
        { "long speech is cut to whisper's window", toneBursts(70, { { 0, 70 } }),
            { { 0, 28 }, { 28, 56 }, { 56, 70 } } },
        { "a quiet stretch far below the loudest is left out",
            [] {
                std::vector<float> samples = toneBursts(6, { { 1.02, 2.01 } });
                const std::vector<float> faint = toneBursts(6, { { 4.02, 5.01 } }, 0.003f);
                for (size_t i = 0; i < samples.size(); ++i)
                    samples[i] += faint[i];
                return samples;
            }(),
            { { 0.82, 2.22 } } },
    };
    for (const Case& test : cases) {
        const Spans spans = WhisperTranscriber::speechSpans(test.samples);
        ASSERT_EQ(spans.size(), test.expected.size()) << test.name;
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_NEAR(spans[i].first, test.expected[i].first, 0.031) << test.name;
            EXPECT_NEAR(spans[i].second, test.expected[i].second, 0.031) << test.name;
        }
    }
}

class WhisperModelTest : public ::testing::Test {
protected:
    // One encoder and one decoder layer of width 64: it loads, encodes and decodes in about a second.
    void SetUp() override
    {
        ASSERT_TRUE(writeRandomWhisperModel(modelPath()));
        sha256_ = fileSha256(modelPath());
        bytes_ = QFileInfo(modelPath()).size();
    }
    QString modelPath() const { return dir_.filePath("ggml-tiny-test.bin"); }

    QTemporaryDir dir_;
    QByteArray sha256_;
    qint64 bytes_ = 0;
};

TEST_F(WhisperModelTest, LoadsTheModelAndRecognisesResampledSoundWithWordsInsideTheSpeech)
{
    // Speech from 1 s on, in a 44.1 kHz stereo file: the recogniser reads it at 16 kHz mono.
    const QString speech = dir_.filePath("speech.wav");
    ASSERT_TRUE(speak("Open the settings and change the theme.", speech));
    const QString sound = dir_.filePath("sound.wav");
    ASSERT_TRUE(makeMediaFixture(
        { "-i", speech, "-af", "adelay=1000,apad=pad_dur=1", "-ar", "44100", "-ac", "2" }, sound));

    WhisperTranscriber whisper(modelPath(), sha256_);
    const std::vector<RecognisedWord> words = whisper.recognise(sound);
    // Random weights hear nothing in particular; whatever they do hear lies in the speech, in order.
    double previous = 0;
    for (const RecognisedWord& word : words) {
        EXPECT_GE(word.timestamp, 0.75) << word.text.toStdString();
        EXPECT_LE(word.timestamp + word.duration, 4.5) << word.text.toStdString();
        EXPECT_GE(word.timestamp, previous) << word.text.toStdString();
        EXPECT_GE(word.duration, 0);
        EXPECT_FALSE(word.text.isEmpty());
        previous = word.timestamp;
    }
    // Silence never reaches whisper, so it makes no words however inventive the model.
    EXPECT_TRUE(whisper.recognise(std::vector<float>(16000 * 10)).empty());
}

TEST_F(WhisperModelTest, RefusesAModelThatIsNotThePinnedFile)
{
    QByteArray wrong = sha256_;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const QString garbage = dir_.filePath("garbage.bin");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    // The model's own length, with one byte changed.
    const QString altered = dir_.filePath("altered.bin");
    ASSERT_TRUE(QFile::copy(modelPath(), altered));
    {
        QFile file(altered);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(bytes_ / 2);
        const char byte = file.peek(1).at(0);
        file.write(QByteArray(1, char(byte ^ 0x5a)));
    }
    // The model's first half.
    const QString cut = dir_.filePath("cut.bin");
    {
        QFile model(modelPath());
        QFile file(cut);
        ASSERT_TRUE(model.open(QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly));
        file.write(model.read(bytes_ / 2));
    }

    struct Case {
        const char* name;
        QString path;
        QByteArray digest;
        qint64 bytes;
        bool pinned;
    };
    const QList<Case> cases {
        { "another digest", modelPath(), wrong, bytes_, false },
        { "no digest", modelPath(), {}, bytes_, false },
        { "another length", modelPath(), sha256_, bytes_ + 1, false },
        { "no file", dir_.filePath("missing.bin"), sha256_, bytes_, false },
        { "the right length with one byte changed", altered, sha256_, bytes_, false },
        { "a file cut short", cut, sha256_, bytes_, false },
        // Pinned, but whisper cannot load it.
        { "the right digest of a file that is no model", garbage, fileSha256(garbage), 4096, true },
    };
    for (const Case& test : cases) {
        EXPECT_EQ(WhisperTranscriber::isPinned(test.path, test.digest, test.bytes), test.pinned) << test.name;
        try {
            WhisperTranscriber whisper(test.path, test.digest, test.bytes);
            ADD_FAILURE() << test.name << ": the model was used";
        } catch (const TranscriptionError& error) {
            EXPECT_EQ(error.kind(), TranscriptionError::Kind::unavailable) << test.name;
        }
    }
    EXPECT_NO_THROW(WhisperTranscriber(modelPath(), sha256_.toUpper(), bytes_));
    EXPECT_NO_THROW(WhisperTranscriber(modelPath(), sha256_));
}

TEST_F(WhisperModelTest, CaptionsFallBackToPocketsphinxWithANoteWhenTheModelCannotBeUsed)
{
    const QString speech = dir_.filePath("speech.wav");
    ASSERT_TRUE(speak("Today we will open the settings and change the theme of the editor.", speech));
    QByteArray wrong = sha256_;
    wrong[0] = wrong[0] == '0' ? '1' : '0';

    const SpeechRecognition refused = recogniseSpeech(speech, { modelPath(), wrong });
    EXPECT_EQ(
        refused.note, "The whisper speech model could not be used, so captions come from pocketsphinx.");
    EXPECT_GE(refused.words.size(), 5u) << "pocketsphinx heard the sentence";

    const SpeechRecognition absent = recogniseSpeech(speech, { dir_.filePath("none.bin"), wrong });
    EXPECT_TRUE(absent.note.isEmpty());
    EXPECT_GE(absent.words.size(), 5u);

    // With the pinned file in place whisper speaks for itself, with no note.
    const SpeechRecognition whisper = recogniseSpeech(speech, { modelPath(), sha256_ });
    EXPECT_TRUE(whisper.note.isEmpty());
}
