#include "MediaFixture.h"

#include "media/SpeechCaptions.h"
#include "media/TranscriptionError.h"
#include "media/WhisperTranscriber.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFloat16>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// A whisper model in the real ggml file layout with random weights: one encoder and one decoder
// layer of width 64 over the English vocabulary of 51,864 tokens. It loads, encodes and decodes in
// about a second; what it "hears" is noise, so tests check only what does not depend on the words.
class TinyWhisperModel {
public:
    static constexpr int vocabulary = 51864;
    static constexpr int audioContext = 1500;
    static constexpr int textContext = 448;
    static constexpr int width = 64;
    static constexpr int mels = 80;

    explicit TinyWhisperModel(const QString& path)
        : path_(path)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        file_ = &file;
        put(0x67676d6cu); // "ggml"
        // The last value is the file type: 16-bit float matrices, as the published models have.
        for (int value : { vocabulary, audioContext, width, 1, 1, textContext, width, 1, 1, mels, 1 })
            put(value);
        // Mel filters: 80 × 201.
        put(mels);
        put(201);
        for (int i = 0; i < mels * 201; ++i)
            put(float(random_() % 1000) / 100000.0f);
        // The byte-level tokens before the special ones; token 220 is the space.
        put(50256);
        for (int i = 0; i < 50256; ++i) {
            const QByteArray token = i == 220 ? QByteArray(" ")
                : i % 3 == 0                  ? " w" + QByteArray::number(i)
                                              : "x" + QByteArray::number(i);
            put(quint32(token.size()));
            file.write(token);
        }
        tensor("encoder.positional_embedding", { width, audioContext });
        tensor("encoder.conv1.weight", { 3, mels, width });
        tensor("encoder.conv1.bias", { 1, width });
        tensor("encoder.conv2.weight", { 3, width, width });
        tensor("encoder.conv2.bias", { 1, width });
        tensor("encoder.ln_post.weight", { width }, 1.0f);
        tensor("encoder.ln_post.bias", { width });
        block("encoder.blocks.0.", false);
        tensor("decoder.positional_embedding", { width, textContext });
        tensor("decoder.token_embedding.weight", { width, vocabulary });
        tensor("decoder.ln.weight", { width }, 1.0f);
        tensor("decoder.ln.bias", { width });
        block("decoder.blocks.0.", true);
        file_ = nullptr;
        ok_ = file.error() == QFile::NoError;
    }

    bool ok() const { return ok_; }
    QByteArray sha256() const
    {
        QFile file(path_);
        file.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return hash.result().toHex();
    }

private:
    template <typename T> void put(T value)
    {
        file_->write(reinterpret_cast<const char*>(&value), sizeof value);
    }

    // Weights drawn around 0 (or around `centre` for layer-norm gains); matrices and convolution
    // kernels in 16-bit floats, everything else in 32-bit ones.
    void tensor(const QByteArray& name, const std::vector<int>& shape, float centre = 0)
    {
        const bool half = name.endsWith(".weight") && shape.size() >= 2;
        put(int(shape.size()));
        put(int(name.size()));
        put(half ? 1 : 0);
        qint64 count = 1;
        for (int dimension : shape) {
            put(dimension);
            count *= dimension;
        }
        file_->write(name);
        std::normal_distribution<float> spread(centre, 0.02f);
        QByteArray data;
        data.reserve(count * (half ? 2 : 4));
        for (qint64 i = 0; i < count; ++i) {
            const float value = spread(random_);
            if (half) {
                const qfloat16 short_(value);
                data.append(reinterpret_cast<const char*>(&short_), sizeof short_);
            } else {
                data.append(reinterpret_cast<const char*>(&value), sizeof value);
            }
        }
        file_->write(data);
    }

    void block(const QByteArray& prefix, bool decoder)
    {
        QList<QByteArray> attentions { "attn" };
        if (decoder) attentions.append("cross_attn");
        for (const QByteArray& attention : attentions) {
            tensor(prefix + attention + "_ln.weight", { width }, 1.0f);
            tensor(prefix + attention + "_ln.bias", { width });
            tensor(prefix + attention + ".query.weight", { width, width });
            tensor(prefix + attention + ".query.bias", { width });
            tensor(prefix + attention + ".key.weight", { width, width });
            tensor(prefix + attention + ".value.weight", { width, width });
            tensor(prefix + attention + ".value.bias", { width });
            tensor(prefix + attention + ".out.weight", { width, width });
            tensor(prefix + attention + ".out.bias", { width });
        }
        tensor(prefix + "mlp_ln.weight", { width }, 1.0f);
        tensor(prefix + "mlp_ln.bias", { width });
        tensor(prefix + "mlp.0.weight", { width, 4 * width });
        tensor(prefix + "mlp.0.bias", { 4 * width });
        tensor(prefix + "mlp.2.weight", { 4 * width, width });
        tensor(prefix + "mlp.2.bias", { width });
    }

    QString path_;
    QFile* file_ = nullptr;
    bool ok_ = false;
    std::mt19937 random_ { 30 };
};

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
    void SetUp() override
    {
        model_ = std::make_unique<TinyWhisperModel>(dir_.filePath("ggml-tiny-test.bin"));
        ASSERT_TRUE(model_->ok());
    }
    QString modelPath() const { return dir_.filePath("ggml-tiny-test.bin"); }

    QTemporaryDir dir_;
    std::unique_ptr<TinyWhisperModel> model_;
};

TEST_F(WhisperModelTest, LoadsTheModelAndRecognisesResampledSoundWithWordsInsideTheSpeech)
{
    // Speech from 1 s on, in a 44.1 kHz stereo file: the recogniser reads it at 16 kHz mono.
    const QString speech = dir_.filePath("speech.wav");
    ASSERT_TRUE(speak("Open the settings and change the theme.", speech));
    const QString sound = dir_.filePath("sound.wav");
    ASSERT_TRUE(makeMediaFixture(
        { "-i", speech, "-af", "adelay=1000,apad=pad_dur=1", "-ar", "44100", "-ac", "2" }, sound));

    WhisperTranscriber whisper(modelPath(), model_->sha256());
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
    const QByteArray right = model_->sha256();
    QByteArray wrong = right;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const QString garbage = dir_.filePath("garbage.bin");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    QFile garbageFile(garbage);
    ASSERT_TRUE(garbageFile.open(QIODevice::ReadOnly));
    const QByteArray garbageHash
        = QCryptographicHash::hash(garbageFile.readAll(), QCryptographicHash::Sha256).toHex();

    struct Case {
        const char* name;
        QString path;
        QByteArray digest;
    };
    const QList<Case> cases {
        { "another digest", modelPath(), wrong },
        { "no digest", modelPath(), {} },
        { "no file", dir_.filePath("missing.bin"), right },
        { "the right digest of a file that is no model", garbage, garbageHash },
    };
    for (const Case& test : cases) {
        try {
            WhisperTranscriber whisper(test.path, test.digest);
            ADD_FAILURE() << test.name << ": the model was used";
        } catch (const TranscriptionError& error) {
            EXPECT_EQ(error.kind(), TranscriptionError::Kind::unavailable) << test.name;
        }
    }
    EXPECT_NO_THROW(WhisperTranscriber(modelPath(), right.toUpper()));
}

TEST_F(WhisperModelTest, CaptionsFallBackToPocketsphinxWithANoteWhenTheModelCannotBeUsed)
{
    const QString speech = dir_.filePath("speech.wav");
    ASSERT_TRUE(speak("Today we will open the settings and change the theme of the editor.", speech));
    QByteArray wrong = model_->sha256();
    wrong[0] = wrong[0] == '0' ? '1' : '0';

    const SpeechRecognition refused = recogniseSpeech(speech, { modelPath(), wrong });
    EXPECT_EQ(
        refused.note, "The whisper speech model could not be used, so captions come from pocketsphinx.");
    EXPECT_GE(refused.words.size(), 5u) << "pocketsphinx heard the sentence";

    const SpeechRecognition absent = recogniseSpeech(speech, { dir_.filePath("none.bin"), wrong });
    EXPECT_TRUE(absent.note.isEmpty());
    EXPECT_GE(absent.words.size(), 5u);

    // With the pinned file in place whisper speaks for itself, with no note.
    const SpeechRecognition whisper = recogniseSpeech(speech, { modelPath(), model_->sha256() });
    EXPECT_TRUE(whisper.note.isEmpty());
}
