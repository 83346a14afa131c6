#include "VoiceFixtures.h"

#include "core/Error.h"
#include "support/AwaitTask.h"
#include "voice/EspeakWorker.h"
#include "voice/FliteSpeech.h"
#include "voice/KokoroEngine.h"
#include "voice/KokoroVoices.h"
#include "voice/NarrationVoice.h"
#include "voice/SystemSynthesizer.h"
#include "voice/SystemVoice.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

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

TEST(NarrationTest, PrefersFliteVoicesThenEnglishEspeakVoicesWithoutMbrolaSortedByName)
{
    const QList<SystemVoice>& flite = FliteSpeech::voices();
    const QList<SystemVoice> voices {
        { "gmw/en-US", "English (America)", "en-us" },
        flite[2],
        { "gmw/de", "German", "de" },
        { "mb/mb-en1", "en-mbrola-1", "en" },
        flite[0],
        { "gmw/en-029", "English (Caribbean)", "en-029" },
        { "gmw/en", "English (Great Britain)", "en-gb" },
    };
    const QList<SystemVoice> preferred = preferredVoices(voices);
    QStringList names;
    for (const SystemVoice& voice : preferred)
        names.append(voice.name);
    EXPECT_EQ(names,
        (QStringList { "Flite AWB", "Flite RMS", "English (America)", "English (Caribbean)",
            "English (Great Britain)" }));

    // Installed: flite's four in their order, then espeak's English voices by name.
    ASSERT_EQ(flite.size(), 4);
    QStringList fliteIDs;
    for (const SystemVoice& voice : flite)
        fliteIDs.append(voice.identifier);
    EXPECT_EQ(fliteIDs,
        (QStringList { "flite/cmu_us_rms", "flite/cmu_us_slt", "flite/cmu_us_awb", "flite/cmu_us_kal16" }));
    EXPECT_EQ(flite[0], (SystemVoice { "flite/cmu_us_rms", "Flite RMS", "en-us", "English" }));
    const QList<SystemVoice> installed = QCoro::waitFor(preferredVoices());
    ASSERT_GT(installed.size(), 4);
    EXPECT_EQ(installed.mid(0, 4), flite);
    for (qsizetype i = 4; i < installed.size(); ++i) {
        EXPECT_TRUE(installed[i].identifier.startsWith("gmw/")) << installed[i].identifier.toStdString();
        EXPECT_TRUE(installed[i].language.startsWith("en")) << installed[i].identifier.toStdString();
        if (i > 4) {
            EXPECT_LE(installed[i - 1].name, installed[i].name);
        }
    }
    EXPECT_EQ(SystemSynthesizer::narrationRate(175), 178);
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

    // flite and espeak themselves answer an empty line with a little silence; it is still no clip.
    for (const std::optional<QString>& voiceID :
        { std::optional<QString>(), std::optional<QString>("gmw/en") }) {
        NarrationVoice real(voiceID);
        outcome = awaitOutcome(real.render("  ", path));
        ASSERT_FALSE(outcome.error);
        EXPECT_EQ(*outcome.value, 0.0);
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(NarrationTest, AVoiceThatCannotSpeakALineIsAnErrorNamingTheVoice)
{
    struct Case {
        std::optional<QString> voiceID;
        int frames; // of the system synthesiser
        const char* kokoroError; // thrown by the Kokoro speaker; null: it answers 0 s
        QString message;
    };
    const QList<Case> cases {
        { "kokoro:af_heart", 0, "Host huggingface.co not found",
            "Couldn't speak the narration with the voice \"Heart\": Host huggingface.co not found." },
        { "kokoro:bm_george", 0, nullptr,
            "Couldn't speak the narration with the voice \"George\": it gave no sound." },
        { "gmw/en", 0, nullptr,
            "Couldn't speak the narration with the voice \"English (Great Britain)\": it gave no sound." },
        { std::nullopt, 0, nullptr,
            "Couldn't speak the narration with the voice \"English (America)\": it gave no sound." },
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("line-1.caf");
    for (const Case& c : cases) {
        QStringList asked;
        NarrationVoice voice(c.voiceID, std::make_unique<FakeSynthesizer>(c.frames, &asked),
            [error = c.kokoroError](QString, QString, QString) -> QCoro::Task<double> {
                if (error) throw std::runtime_error(error);
                co_return 0.0;
            });
        const auto outcome = awaitOutcome(voice.render("Click Save.", path));
        const std::string label = c.voiceID.value_or("(none)").toStdString();
        ASSERT_TRUE(outcome.error) << label;
        EXPECT_EQ(errorMessage(outcome.error, "?"), c.message) << label;
        EXPECT_FALSE(QFile::exists(path)) << label;
    }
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

TEST(NarrationTest, SpeaksALineWithFliteOrEspeakInTheirOwnFormat)
{
    struct Case {
        std::optional<QString> voiceID;
        int sampleRate;
    };
    const QList<Case> cases {
        { std::nullopt, 16000 }, // the first preferred voice: flite's rms
        { "flite/cmu_us_slt", 16000 },
        { "flite/cmu_us_kal16", 16000 },
        { "gmw/en", 22050 },
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("line-1.caf");
    for (const Case& test : cases) {
        const std::string label = test.voiceID.value_or("(none)").toStdString();
        NarrationVoice voice(test.voiceID);
        const auto outcome = awaitOutcome(voice.render("Click the blue button to sign in.", path));
        ASSERT_FALSE(outcome.error) << label;
        const ClipInfo clip = readClip(path);
        ASSERT_TRUE(clip.opened) << label;
        EXPECT_EQ(clip.codec, "pcm_s16le") << label;
        EXPECT_EQ(clip.sampleRate, test.sampleRate) << label;
        EXPECT_EQ(clip.channels, 1) << label;
        EXPECT_GT(*outcome.value, 1.0) << label;
        EXPECT_DOUBLE_EQ(*outcome.value, double(clip.samples.size()) / test.sampleRate) << label;
    }
}

TEST(NarrationTest, FliteSpeaksAtTheNarrationRate)
{
    // The same line at flite's usual pace and at narration's, on the speech worker.
    const QString line = "Open the settings page and choose a new name for the project.";
    const auto lengths
        = EspeakWorker::shared()
              .run([line] {
                  return std::pair {
                      FliteSpeech::speakInJob(line, "cmu_us_rms", 1.0f).samples.size(),
                      FliteSpeech::speakInJob(line, "cmu_us_rms", SystemSynthesizer::narrationStretch())
                          .samples.size(),
                  };
              })
              .result();
    EXPECT_NEAR(double(lengths.first) / double(lengths.second), 1.02, 0.01);
}

// What calling off speech looks like, for each way it can be called off.
enum class Stop { stopSpeaking, destroyed };

TEST(NarrationTest, CallingOffSpeechSkipsQueuedLinesAndSparesOtherSynthesisers)
{
    for (const Stop stop : { Stop::stopSpeaking, Stop::destroyed }) {
        QSemaphore letGo;
        const QFuture<bool> ahead
            = EspeakWorker::shared().run([&letGo] { return letGo.tryAcquire(1, 30000); });
        auto called = std::make_unique<SystemSynthesizer>();
        SystemSynthesizer other;
        // Speaking starts at once: the three lines are queued behind the job ahead.
        QCoro::Task<SpeechSamples> first = called->speak("Click Save.", "flite/cmu_us_rms");
        QCoro::Task<SpeechSamples> second = called->speak("Now click Share.", "gmw/en");
        QCoro::Task<SpeechSamples> spared = other.speak("Click Save.", "flite/cmu_us_slt");
        if (stop == Stop::stopSpeaking) {
            called->stopSpeaking();
        } else {
            called.reset();
        }
        letGo.release();
        for (QCoro::Task<SpeechSamples>* line : { &first, &second }) {
            const auto outcome = awaitOutcome(std::move(*line));
            ASSERT_TRUE(outcome.error);
            EXPECT_THROW(std::rethrow_exception(outcome.error), SpeechStopped);
        }
        const auto kept = awaitOutcome(std::move(spared));
        ASSERT_FALSE(kept.error);
        EXPECT_GT(kept.value->samples.size(), 8000u);
        EXPECT_TRUE(ahead.result());
        if (called) {
            // Lines asked for after the stop speak as usual.
            const auto again = QCoro::waitFor(called->speak("Click Save.", "flite/cmu_us_rms"));
            EXPECT_GT(again.samples.size(), 8000u);
        }
    }
}

TEST(NarrationTest, CallingOffSpeechEndsTheLineBeingSpokenPartWay)
{
    const QString line = "Open the settings page, choose a new name for the project, and save it "
                         "before you share the link with the rest of the team.";
    for (const QString voice : { "flite/cmu_us_rms", "flite/cmu_us_kal16", "gmw/en" }) {
        // Called off at the third look, long before the line is done.
        const auto outcome = EspeakWorker::shared()
                                 .run([line, voice] {
                                     int looks = 0;
                                     const std::function<bool()> stopped = [&looks] { return ++looks >= 3; };
                                     bool threw = false;
                                     try {
                                         const QString flite = FliteSpeech::voiceName(voice);
                                         if (!flite.isEmpty())
                                             FliteSpeech::speakInJob(line, flite, 1.0f, stopped);
                                         else
                                             EspeakWorker::speakInJob(line, voice, 175, stopped);
                                     } catch (const SpeechStopped&) {
                                         threw = true;
                                     }
                                     return std::pair { threw, looks };
                                 })
                                 .result();
        EXPECT_TRUE(outcome.first) << voice.toStdString();
        EXPECT_EQ(outcome.second, 3) << voice.toStdString();
    }
}

} // namespace
} // namespace tavelo::test
