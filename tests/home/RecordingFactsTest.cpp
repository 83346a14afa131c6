#include "home/RecordingFacts.h"

#include "core/Fonts.h"
#include "media/MovieWriter.h"
#include "support/LinkTargets.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavelo;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

class RecordingFactsTest : public ::testing::Test {
protected:
    Project projectNamed(const QString& name)
    {
        Project p;
        p.folder = dir.filePath(name);
        QDir().mkpath(p.folder);
        p.meta.pixelWidth = 1920;
        p.meta.pixelHeight = 1080;
        p.meta.duration = 42.5;
        p.meta.createdAt = QDateTime(QDate(2026, 3, 30), QTime(7, 5), QTimeZone::utc());
        return p;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(RecordingFactsTest, EditedDurationFromTheKeptSegments)
{
    const Project p = projectNamed("Recording");
    const struct {
        const char* name;
        const char* file; // nullptr: no "edit.json"
        double expected;
    } cases[] = {
        { "no file", nullptr, 42.5 },
        { "not JSON", "{segments", 42.5 },
        { "not an object", "[1,2]", 42.5 },
        { "an empty object", "{}", 42.5 },
        { "no segments", R"({"padding":0.1})", 42.5 },
        { "segments not a list", R"({"segments":{"start":0,"end":5}})", 42.5 },
        { "no segments kept", R"({"segments":[]})", 42.5 },
        { "one piece that is not an object", R"({"segments":[{"start":0,"end":5},7]})", 42.5 },
        { "two pieces", R"({"segments":[{"start":0,"end":5},{"start":8,"end":10}]})", 7 },
        { "a piece without an end", R"({"segments":[{"start":0,"end":5},{"start":2}]})", 3 },
        { "a text for a number", R"({"segments":[{"start":"1","end":4}]})", 4 },
        { "other keys around", R"({"aspect":"wide","segments":[{"id":"x","start":1.5,"end":4}],"zooms":[]})",
            2.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(p.editPath());
        if (c.file) writeFile(p.editPath(), c.file);
        EXPECT_DOUBLE_EQ(editedDuration(p), c.expected);
    }
}

// Fault: at a 1280-pixel-wide window the card's line read "1280 × 800  ·  Screen and voice  ·  2.0 …",
// the size cut off. A line too long for the card keeps its first and last parts whole.
TEST_F(RecordingFactsTest, ASubtitleTooLongForItsCardKeepsItsSizes)
{
    const QFontMetricsF metrics(uiFont(12));
    const QString dot = QStringLiteral("  \u00B7  ");
    const QString whole = QStringLiteral("1280 \u00D7 800") + dot + "Screen and voice" + dot + "2.0 MB";
    const QString tight = QString(whole).replace(dot, QStringLiteral(" \u00B7 "));
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    struct Case {
        const char* name;
        qreal width;
        std::function<void(const QString&)> check;
    };
    const QList<Case> cases {
        { "room enough", width(whole) + 1, [&](const QString& shown) { EXPECT_EQ(shown, whole); } },
        { "closer dots", width(tight) + 1, [&](const QString& shown) { EXPECT_EQ(shown, tight); } },
        { "the kind shortened", width(tight) - 30,
            [&](const QString& shown) {
                EXPECT_TRUE(shown.startsWith(QStringLiteral("1280 \u00D7 800 \u00B7 Screen")))
                    << shown.toStdString();
                EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026 \u00B7 2.0 MB"))) << shown.toStdString();
            } },
        { "no room for the kind", width(QStringLiteral("1280 \u00D7 800 \u00B7 2.0 MB")) + 2,
            [&](const QString& shown) {
                EXPECT_EQ(shown, QStringLiteral("1280 \u00D7 800 \u00B7 2.0 MB"));
            } },
        { "hardly any room", 40,
            [&](const QString& shown) {
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = fittedSubtitle(whole, metrics, c.width);
        EXPECT_LE(width(shown), c.width) << shown.toStdString();
        c.check(shown);
    }
    // An auto demo's two parts: the date and the size.
    const QString demo = QStringLiteral("Yesterday, 23:59") + dot + "12.3 MB";
    EXPECT_EQ(fittedSubtitle(demo, metrics, 500), demo);
    EXPECT_LE(width(fittedSubtitle(demo, metrics, 60)), 60);
}

TEST_F(RecordingFactsTest, SubtitlesAndSizes)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const LibraryCalendar calendar { QDateTime(QDate(2026, 3, 30), QTime(12, 0), QTimeZone::utc()),
        QTimeZone::utc(), QLocale(QLocale::English) };

    Project screenOnly = projectNamed("Recording 1");
    writeFile(screenOnly.screenMoviePath(), QByteArray(2'500'000, 'x'));
    EXPECT_EQ(movieBytes(screenOnly), 2'500'000);
    EXPECT_EQ(recordingSubtitle(screenOnly, movieBytes(screenOnly), false, calendar),
        QStringLiteral("1920 \u00D7 1080  \u00B7  Screen only  \u00B7  2.5 MB"));

    Project webcam = projectNamed("Recording 2");
    webcam.meta.hasCamera = true;
    writeFile(webcam.screenMoviePath(), QByteArray(1'000'000, 'x'));
    writeFile(webcam.cameraMoviePath(), QByteArray(300'000, 'x'));
    EXPECT_EQ(readRecordingFacts(webcam), (RecordingFacts { 42.5, 1'300'000, false }));
    EXPECT_EQ(recordingSubtitle(webcam, 1'300'000, false, calendar),
        QStringLiteral("1920 \u00D7 1080  \u00B7  Webcam  \u00B7  1.3 MB"));

    // No movies, no size part; an auto demo shows its date and no camera part.
    Project demo = projectNamed("Auto demo 2026-03-30 07.05.00");
    demo.meta.hasCamera = true;
    EXPECT_EQ(movieBytes(demo), 0);
    EXPECT_EQ(recordingSubtitle(demo, 0, true, calendar), QStringLiteral("Today, 07:05"));
    EXPECT_EQ(
        recordingSubtitle(demo, 999, false, calendar), QStringLiteral("Today, 07:05  \u00B7  999 bytes"));

    // A folder where a movie should be counts 0.
    QDir().mkpath(webcam.cameraMoviePath() + "-dir");
    Project odd = projectNamed("Recording 3");
    QDir().mkpath(odd.screenMoviePath());
    EXPECT_EQ(movieBytes(odd), 0);

    EXPECT_EQ(byteSizeText(1'720'000'000), QStringLiteral("1.7 GB"));
    QLocale::setDefault(QLocale::system());
}

// The microphone's track is the one after the computer's sound, when that was recorded.
TEST_F(RecordingFactsTest, ATakeWithAVoiceSaysSo)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const LibraryCalendar calendar { QDateTime(QDate(2026, 3, 30), QTime(12, 0), QTimeZone::utc()),
        QTimeZone::utc(), QLocale(QLocale::English) };
    const struct {
        const char* name;
        int audioTracks;
        std::optional<bool> systemAudio;
        bool camera;
        bool voice;
        const char* part;
    } cases[] = {
        { "silent", 0, std::nullopt, false, false, "Screen only" },
        { "a microphone", 1, std::nullopt, false, true, "Screen and voice" },
        { "a microphone, no computer sound", 1, false, false, true, "Screen and voice" },
        { "computer sound only", 1, true, false, false, "Screen only" },
        { "computer sound and a microphone", 2, true, false, true, "Screen and voice" },
        { "a webcam and a microphone", 1, std::nullopt, true, true, "Webcam" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project take = projectNamed(QStringLiteral("Recording %1").arg(++n));
        take.meta.hasSystemAudio = c.systemAudio;
        take.meta.hasCamera = c.camera;
        MovieSettings settings;
        settings.path = take.screenMoviePath();
        settings.width = 64;
        settings.height = 48;
        settings.frameRate = 10;
        settings.container = MovieContainer::mov;
        for (int i = 0; i < c.audioTracks; ++i)
            settings.audioTracks.push_back({ 48000, 1, MovieSampleFormat::int16 });
        MovieWriter writer;
        ASSERT_TRUE(writer.open(settings));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(writer.writeVideo(picture, 0));
        for (int i = 0; i < c.audioTracks; ++i)
            ASSERT_TRUE(writer.writeSilence(i, 4800));
        ASSERT_TRUE(writer.finish());

        const RecordingFacts facts = readRecordingFacts(take);
        EXPECT_EQ(facts.hasVoice, c.voice);
        EXPECT_EQ(recordingSubtitle(take, 0, facts.hasVoice, calendar),
            QStringLiteral("1920 \u00D7 1080  \u00B7  ") + QString::fromUtf8(c.part));
    }
    QLocale::setDefault(QLocale::system());
}

// What stands where "edit.json" should be is read only when it is a regular file of a project's
// size: the card shows the recorded length, at once, for anything else.
TEST_F(RecordingFactsTest, EditedDurationReadsOnlyAPlainFileOfAProjectsSize)
{
    const Project p = projectNamed("Recording");
    QTemporaryDir outside;
    writeFile(outside.filePath("edit.json"), R"({"segments":[{"start":0,"end":5}]})");
    const QString device = test::endlessDevice(outside.path());
    std::vector<test::EntryMaker> cases = test::foreignEntries(device, outside.filePath("edit.json"));
    cases.push_back({ "a file larger than any project writes", [](const QString& path) {
                         QFile file(path);
                         return file.open(QIODevice::WriteOnly)
                             && file.write(R"({"segments":[{"start":0,"end":5}],"x":")")
                             && file.resize(kMaxEditFileBytes + 1);
                     } });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(p.editPath());
        ASSERT_TRUE(c.make(p.editPath()));
        EXPECT_DOUBLE_EQ(test::readWithoutBlocking(p.editPath(), [&] { return editedDuration(p); }), 42.5);
    }
}
