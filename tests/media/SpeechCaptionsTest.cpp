/*
 * Checks how recognised words become captions, first with hand-timed words and then with whole
 * movies. The grouping tests give groupCaptions() words with a start and a duration in seconds and
 * compare the texts and times that come out. The movie tests build small recordings in a temporary
 * directory and wait on the future of captions(), which delivers a caption list or a
 * TranscriptionError. The last test has its sentence spoken by the flite program, so it needs that
 * and a working recogniser.
 */
#include "MediaFixture.h"

#include "media/SpeechCaptions.h"
#include "media/Transcriber.h"
#include "media/TranscriptionError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// With the defaults a word ends 0.05 s before the next begins (1.0 to 1.25, then 1.3). That is too
// short for a pause, so only count, length or punctuation can split such a list.
std::vector<RecognisedWord> evenWords(
    const QStringList& texts, double start = 1.0, double step = 0.3, double duration = 0.25)
{
    std::vector<RecognisedWord> words;
    for (int i = 0; i < texts.size(); ++i)
        words.push_back(RecognisedWord { texts[i], start + i * step, duration });
    return words;
}

QStringList texts(const std::vector<CaptionItem>& captions)
{
    QStringList list;
    for (const CaptionItem& caption : captions)
        list << caption.text;
    return list;
}

// Runs flite without a shell, so the sentence needs no quoting. False means that it could not be
// started or waited for, or did not exit with code 0.
bool speak(const QString& sentence, const QString& wavPath)
{
    std::vector<std::string> words { "flite", "-voice", "slt", "-t", sentence.toStdString(), "-o",
        wavPath.toStdString() };
    // These pointers lead into the strings of the list above, which must stay unchanged until the
    // program is started.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "flite", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Waiting for the exit also makes sure that the sound file is complete before the caller uses
    // it.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(CaptionGrouping, WordsCloseAtPausesLengthsCountsAndSentenceEnds)
{
    struct Case {
        const char* name;
        std::vector<RecognisedWord> words;
        QStringList expected;
    };
    std::vector<RecognisedWord> pauses { { "one", 1.0, 0.2 }, { "two", 2.0, 0.2 }, { "three", 2.8, 0.2 } };
    const std::vector<Case> cases {
        // 0.8 s between "one" and "two" splits; 0.6 s between "two" and "three" does not.
        { "pause", pauses, { "one", "two three" } },
        { "eight words", evenWords({ "a", "b", "c", "d", "e", "f", "g", "h" }), { "a b c d e f g", "h" } },
        { "sentence end", evenWords({ "Hello.", "Is", "it", "me?", "Yes!", "fine" }),
            { "Hello.", "Is it me?", "Yes!", "fine" } },
        // 34 characters (with the spaces) close before a five-letter word (34 + 1 + 5 = 40 > 38)…
        { "too long", evenWords({ "abcdefghijklmnop", "qrstuvwxyzabcdefg", "hello" }),
            { "abcdefghijklmnop qrstuvwxyzabcdefg", "hello" } },
        // …and stay open for a three-letter one (34 + 1 + 3 = 38).
        { "just fits", evenWords({ "abcdefghijklmnop", "qrstuvwxyzabcdefg", "hey" }),
            { "abcdefghijklmnop qrstuvwxyzabcdefg hey" } },
        // Accented letters count once each.
        { "accents", evenWords({ "ééééééééééééééé", "ééééééééééééééééé", "hey" }),
            { "ééééééééééééééé ééééééééééééééééé hey" } },
        { "none", {}, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(groupCaptions(c.words)), c.expected) << c.name;
}

TEST(CaptionGrouping, EndsLingerButNeverOverlap)
{
    struct Case {
        std::vector<RecognisedWord> words;
        std::vector<std::pair<double, double>> expected;
    };
    // A caption stays up to 0.6 s after its last word (2.0 to 2.6) but ends 0.02 s before a next
    // one that comes sooner (2.3 gives 2.28). A word that runs into the next caption, here until
    // 2.5, is cut at 2.3. The last caption ends with its word, unless that leaves it shorter than
    // 0.25 s.
    const std::vector<Case> cases {
        // A last word at 5.0 s lasting 0.1 s ends its caption at 5.25 s.
        { { { "late", 5.0, 0.1 } }, { { 5.0, 5.25 } } },
        { { { "one.", 1.0, 1.0 }, { "two", 2.3, 0.7 } }, { { 1.0, 2.28 }, { 2.3, 3.0 } } },
        { { { "one", 1.0, 1.0 }, { "two", 4.0, 1.0 } }, { { 1.0, 2.6 }, { 4.0, 5.0 } } },
        { { { "one.", 1.0, 1.5 }, { "two", 2.3, 0.7 } }, { { 1.0, 2.3 }, { 2.3, 3.0 } } },
    };
    for (const Case& c : cases) {
        const std::vector<CaptionItem> captions = groupCaptions(c.words);
        ASSERT_EQ(captions.size(), c.expected.size());
        for (size_t i = 0; i < captions.size(); ++i) {
            EXPECT_DOUBLE_EQ(captions[i].start, c.expected[i].first);
            // Ends are calculated, so they get a tolerance for rounding.
            EXPECT_NEAR(captions[i].end, c.expected[i].second, 1e-9);
            EXPECT_FALSE(captions[i].id.isNull());
        }
    }
}

TEST(SpeechCaptions, ErrorsReadAsTheUserSeesThem)
{
    EXPECT_EQ(TranscriptionError::unavailable().message(),
        "Speech recognition isn't available on this computer right now.");
    EXPECT_EQ(TranscriptionError::noAudio().message(), "This recording has no microphone audio to caption.");
    EXPECT_EQ(TranscriptionError::denied().message(),
        "Speech recognition permission was denied. Enable it in your system settings.");

    QTemporaryDir dir;
    const QString movie = dir.filePath("screen.mov");
    ASSERT_TRUE(
        makeMediaFixture({ "-f", "lavfi", "-i", "color=c=gray:s=64x36:d=1", "-pix_fmt", "yuv420p" }, movie));
    // Waiting on the future rethrows here what the work behind it threw, with its own type.
    try {
        captions(movie, dir.path()).waitForFinished();
        FAIL() << "a movie without sound was captioned";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::noAudio);
    }
}

TEST(SpeechCaptions, SpokenSentenceComesBackAsGroupedCaptionsFromTheLastTrack)
{
    ASSERT_TRUE(Transcriber::isAvailable());
    QTemporaryDir dir;
    const QString speech = dir.filePath("speech.wav");
    ASSERT_TRUE(speak("Today we will open the settings and change the theme of the editor.", speech));
    // The speech starts 1 s into the recording, on the second of two sound tracks; the first holds a tone.
    const QString movie = dir.filePath("screen.mov");
    // Input 2 is the speech. adelay moves it by 1000 ms and apad follows it with endless silence,
    // so it is -t 7 that ends the track. The order of the -map options puts [s] last.
    ASSERT_TRUE(makeMediaFixture(
        { "-f", "lavfi", "-i", "color=c=gray:s=64x36:d=7", "-f", "lavfi", "-i", "sine=f=440:d=7", "-i",
            speech, "-filter_complex", "[2:a]adelay=1000,apad[s]", "-map", "0:v", "-map", "1:a", "-map",
            "[s]", "-t", "7", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le" },
        movie));

    // The variable hides the function of the same name, hence the qualified call.
    const std::vector<CaptionItem> captions = tavelo::captions(movie, dir.path()).result();
    EXPECT_TRUE(QFileInfo(dir.filePath("narration.m4a")).size() > 0);
    ASSERT_FALSE(captions.empty());
    int words = 0;
    for (size_t i = 0; i < captions.size(); ++i) {
        const CaptionItem& caption = captions[i];
        EXPECT_FALSE(caption.text.trimmed().isEmpty());
        EXPECT_LE(caption.text.split(' ').size(), 7);
        EXPECT_FALSE(caption.text.contains('<') || caption.text.contains('['));
        EXPECT_LT(caption.start, caption.end);
        if (i + 1 < captions.size()) {
            EXPECT_LE(caption.end, captions[i + 1].start);
        }
        words += int(caption.text.split(' ').size());
    }
    // The sentence has 13 words. Recognition is not exact, so about half of them are enough, and
    // below one of three telling words.
    EXPECT_GE(words, 6);
    // The words are spoken between 1 s and about 5.5 s of the recording.
    EXPECT_GT(captions.front().start, 0.8);
    EXPECT_LT(captions.back().end, 6.5);
    const QString all = texts(captions).join(' ').toLower();
    EXPECT_TRUE(all.contains("settings") || all.contains("theme") || all.contains("editor"))
        << all.toStdString();
}
