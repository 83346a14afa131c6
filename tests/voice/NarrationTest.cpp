#include "VoiceFixtures.h"

#include "support/AwaitTask.h"
#include "voice/EspeakSynthesizer.h"
#include "voice/EspeakWorker.h"
#include "voice/KokoroVoices.h"
#include "voice/NarrationVoice.h"
#include "voice/SystemVoice.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

// A synthesiser that hands out a fixed number of samples and records the voice it was asked for.
class FakeSynthesizer final : public SpeechSynthesizer {
public:
    FakeSynthesizer(int frames, QStringList* asked)
        : frames_(frames)
        , asked_(asked)
    {
    }
    QCoro::Task<QList<SystemVoice>> voices() override
    {
        co_return QList<SystemVoice> {
            { "gmw/de", "German", "de" },
            { "gmw/en-US", "English (America)", "en-us" },
            { "mb/mb-us1", "en-us-mbrola-1", "en-us" },
            { "gmw/en", "English (Great Britain)", "en-gb" },
        };
    }
    QCoro::Task<SpeechSamples> speak(QString, QString voiceIdentifier) override
    {
        asked_->append(voiceIdentifier);
        co_return SpeechSamples { 22050, std::vector<std::int16_t>(size_t(frames_), 1000) };
    }

private:
    int frames_;
    QStringList* asked_;
};

struct Route {
    std::optional<QString> voiceID;
    QString kokoroVoice; // empty: the system branch
    QString systemVoice;
};

TEST(NarrationTest, RoutesKokoroIdsToKokoroAndEverythingElseToTheSystemVoice)
{
    const QList<Route> routes {
        { "kokoro:af_heart", "af_heart", {} },
        { "kokoro:bm_fable", "bm_fable", {} },
        { "kokoro:AF_HEART", {}, "gmw/en-US" },
        { "kokoro:", {}, "gmw/en-US" },
        { "kokoro:af_nobody", {}, "gmw/en-US" },
        { "af_heart", {}, "gmw/en-US" },
        { std::nullopt, {}, "gmw/en-US" },
        { "gmw/en", {}, "gmw/en" },
        { "gmw/de", {}, "gmw/de" },
    };
    QTemporaryDir dir;
    for (const Route& route : routes) {
        QStringList asked;
        QStringList kokoroCalls;
        NarrationVoice voice(route.voiceID, std::make_unique<FakeSynthesizer>(100, &asked),
            [&kokoroCalls](QString, QString id, QString) -> QCoro::Task<double> {
                kokoroCalls.append(id);
                co_return 1.5;
            });
        const auto outcome = awaitOutcome(voice.render("Hello.", dir.filePath("line-1.caf")));
        const QString label = route.voiceID.value_or("(none)");
        ASSERT_FALSE(outcome.error) << label.toStdString();
        if (route.kokoroVoice.isEmpty()) {
            EXPECT_TRUE(kokoroCalls.isEmpty()) << label.toStdString();
            EXPECT_EQ(asked, QStringList { route.systemVoice }) << label.toStdString();
        } else {
            EXPECT_EQ(kokoroCalls, QStringList { route.kokoroVoice }) << label.toStdString();
            EXPECT_EQ(*outcome.value, 1.5);
            EXPECT_TRUE(asked.isEmpty());
        }
    }
}

TEST(NarrationTest, TellsFemaleKokoroVoices)
{
    const QList<QPair<std::optional<QString>, std::optional<bool>>> cases {
        { std::nullopt, std::nullopt },
        { "af_heart", std::nullopt },
        { "kokoro:af_nobody", std::nullopt },
        { "gmw/en-US", std::nullopt },
        { "kokoro:af_heart", true },
        { "kokoro:af_nicole", true },
        { "kokoro:bf_emma", true },
        { "kokoro:am_puck", false },
        { "kokoro:bm_george", false },
    };
    for (const auto& [voiceID, female] : cases) {
        EXPECT_EQ(isFemaleVoice(voiceID), female) << voiceID.value_or("(none)").toStdString();
    }
    ASSERT_EQ(kokoroVoices().size(), 9);
    EXPECT_EQ(kokoroVoices().first().detail, QString::fromUtf8("US · warm, natural"));
}

TEST(NarrationTest, PrefersEnglishVoicesWithoutMbrolaSortedByName)
{
    const QList<SystemVoice> voices {
        { "gmw/en-US", "English (America)", "en-us" },
        { "gmw/de", "German", "de" },
        { "mb/mb-en1", "en-mbrola-1", "en" },
        { "gmw/en-029", "English (Caribbean)", "en-029" },
        { "gmw/en", "English (Great Britain)", "en-gb" },
    };
    const QList<SystemVoice> preferred = preferredVoices(voices);
    QStringList names;
    for (const SystemVoice& voice : preferred)
        names.append(voice.name);
    EXPECT_EQ(names, (QStringList { "English (America)", "English (Caribbean)", "English (Great Britain)" }));

    const QList<SystemVoice> installed = QCoro::waitFor(preferredVoices());
    ASSERT_FALSE(installed.isEmpty());
    for (qsizetype i = 0; i < installed.size(); ++i) {
        EXPECT_TRUE(installed[i].language.startsWith("en")) << installed[i].identifier.toStdString();
        EXPECT_FALSE(installed[i].identifier.startsWith("mb/")) << installed[i].identifier.toStdString();
        if (i > 0) {
            EXPECT_LE(installed[i - 1].name, installed[i].name);
        }
    }
    EXPECT_EQ(EspeakSynthesizer::narrationRate(175), 178);
}

TEST(NarrationTest, SystemClipsKeepTheSynthesiserFormat)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("line-intro.caf");
    QStringList asked;
    NarrationVoice voice(std::nullopt, std::make_unique<FakeSynthesizer>(44100, &asked), {});
    const auto outcome = awaitOutcome(voice.render("Two seconds of speech.", path));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(*outcome.value, 2.0);
    const ClipInfo clip = readClip(path);
    ASSERT_TRUE(clip.opened);
    EXPECT_EQ(clip.format, "caf");
    EXPECT_EQ(clip.codec, "pcm_s16le");
    EXPECT_EQ(clip.sampleRate, 22050);
    EXPECT_EQ(clip.channels, 1);
    EXPECT_EQ(clip.samples.size(), 44100u);
}

TEST(NarrationTest, ALineWithNothingToSayGivesNoClip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("line-1.caf");
    writeFile(path, "an old clip");
    QStringList asked;
    NarrationVoice fake(std::nullopt, std::make_unique<FakeSynthesizer>(0, &asked), {});
    auto outcome = awaitOutcome(fake.render("", path));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(*outcome.value, 0.0);
    EXPECT_FALSE(QFile::exists(path));

    // espeak itself answers an empty line with a little silence; it is still no clip.
    NarrationVoice espeak(std::nullopt);
    outcome = awaitOutcome(espeak.render("  ", path));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(*outcome.value, 0.0);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(NarrationTest, AskingForVoicesNeverWaitsForTheEspeakWorker)
{
    // A long job ahead on the one espeak thread (a Kokoro line, a preview) that ends when let go.
    QSemaphore letGo;
    const QFuture<bool> ahead = EspeakWorker::shared().run([&letGo] { return letGo.tryAcquire(1, 30000); });

    QTemporaryDir dir;
    const QString path = dir.filePath("line-1.caf");
    NarrationVoice voice(QString("gmw/en"));
    QCoro::Task<double> rendering = voice.render("Click Save.", path);
    QCoro::Task<QList<SystemVoice>> preferred = preferredVoices();
    EXPECT_FALSE(ahead.isFinished()) << "the caller waited for the job ahead";

    letGo.release();
    const auto outcome = awaitOutcome(std::move(rendering));
    ASSERT_FALSE(outcome.error);
    EXPECT_GT(*outcome.value, 0.3);
    EXPECT_TRUE(ahead.result()) << "the job ahead ran out of time, so something waited for it";
    EXPECT_FALSE(QCoro::waitFor(std::move(preferred)).isEmpty());
}

TEST(NarrationTest, SpeaksALineWithEspeak)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("line-1.caf");
    NarrationVoice voice(QString("gmw/en"));
    const auto outcome = awaitOutcome(voice.render("Click the blue button to sign in.", path));
    ASSERT_FALSE(outcome.error);
    const ClipInfo clip = readClip(path);
    ASSERT_TRUE(clip.opened);
    EXPECT_EQ(clip.codec, "pcm_s16le");
    EXPECT_EQ(clip.sampleRate, 22050);
    EXPECT_EQ(clip.channels, 1);
    EXPECT_GT(*outcome.value, 1.0);
    EXPECT_DOUBLE_EQ(*outcome.value, double(clip.samples.size()) / 22050);
}

} // namespace
} // namespace tavelo::test
