#include "capture/TakeRecovery.h"
#include "capture/TakeJournal.h"

#include "media/MovieWriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace tavelo;

namespace {

// A fragmented screen movie left as a killed take leaves it: `seconds` of pictures, never
// finished.
bool writeUnfinishedMovie(const QString& path, double seconds)
{
    MovieSettings settings;
    settings.path = path;
    settings.width = 64;
    settings.height = 48;
    settings.frameRate = 30;
    settings.container = MovieContainer::FragmentedMov;
    MovieWriter writer;
    if (!writer.open(settings)) return false;
    QImage frame(64, 48, QImage::Format_RGB32);
    for (int i = 0; i < int(seconds * 30); ++i) {
        frame.fill(QColor(i % 256, 80, 160));
        if (!writer.writeVideo(frame, i / 30.0)) return false;
    }
    return true; // the writer closes the file as it stands
}

void appendText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(text);
}

class InterruptedTakes : public ::testing::Test {
protected:
    QTemporaryDir root;

    // A take folder with its unfinished movie and a journal as a take writes it: started at host
    // time 100, pointer samples before and during the take, a click, and a line torn by the kill.
    QString makeTake(const QString& name, double seconds = 3)
    {
        const QString folder = root.filePath(name);
        QDir().mkpath(folder);
        EXPECT_TRUE(writeUnfinishedMovie(folder + "/screen.mov", seconds));
        TakeJournal journal;
        EXPECT_TRUE(journal.open(folder));
        journal.writeTake(1280, 720, 2, true);
        journal.writeScreenStart(100);
        journal.writeTrack({ { { 99.5, 0.1, 0.1 }, { 100.5, 0.2, 0.3 } }, {} });
        journal.writeTrack({ { { 101.0, 0.4, 0.5 } }, { { 101.0, 0.4, 0.5 } } });
        appendText(TakeJournal::pathIn(folder), "s 101.5 0.6");
        return folder;
    }
};

} // namespace

TEST_F(InterruptedTakes, AKilledTakeIsRecoveredOnceWithItsPointer)
{
    const QString folder = makeTake("Recording 2026-03-01 10.00.00");
    const std::vector<Project> recovered = recoverInterruptedRecordings(root.path());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].folder, folder);
    EXPECT_EQ(recoveredRecordingsMessage(recovered.size()),
        QStringLiteral("An interrupted recording was recovered."));

    const std::vector<Project> listed = listProjects(root.path());
    ASSERT_EQ(listed.size(), 1u);
    const RecordingMeta& meta = listed[0].meta;
    EXPECT_EQ(meta, recovered[0].meta);
    // The movie's real length: what reached the file, up to its last half-second fragment.
    EXPECT_GE(meta.duration, 2.4);
    EXPECT_LE(meta.duration, 3.0);
    EXPECT_EQ(meta.pixelWidth, 1280);
    EXPECT_EQ(meta.pixelHeight, 720);
    EXPECT_EQ(meta.scale, 2.0);
    EXPECT_EQ(meta.hasSystemAudio, true);
    EXPECT_FALSE(meta.hasCamera);
    const std::vector<CursorSample> samples { { 0.5, 0.2, 0.3 }, { 1.0, 0.4, 0.5 } };
    EXPECT_EQ(meta.cursor, samples) << "times from the movie's start; the torn line is left out";
    EXPECT_EQ(meta.clicks, (std::vector<ClickEvent> { { 1.0, 0.4, 0.5 } }));
    EXPECT_FALSE(QFile::exists(TakeJournal::pathIn(folder)));

    EXPECT_TRUE(recoverInterruptedRecordings(root.path()).empty()) << "told once";
}

TEST_F(InterruptedTakes, RunningTakesFinishedTakesAndUnreadableMoviesAreLeftAlone)
{
    // A take still recording holds its journal.
    const QString running = root.filePath("running");
    QDir().mkpath(running);
    ASSERT_TRUE(writeUnfinishedMovie(running + "/screen.mov", 2));
    std::optional<TakeJournal> held;
    held.emplace();
    ASSERT_TRUE(held->open(running));
    held->writeScreenStart(5);
    held->writeTrack({ { { 5.5, 0.5, 0.5 } }, {} });

    const QString broken = makeTake("broken movie");
    QFile::remove(broken + "/screen.mov");
    appendText(broken + "/screen.mov", "not a movie");

    const QString noJournal = root.filePath("no journal");
    QDir().mkpath(noJournal);
    ASSERT_TRUE(writeUnfinishedMovie(noJournal + "/screen.mov", 2));

    EXPECT_TRUE(recoverInterruptedRecordings(root.path()).empty());
    for (const QString& folder : { running, broken, noJournal })
        EXPECT_FALSE(QFile::exists(folder + "/meta.json")) << folder.toStdString();
    EXPECT_TRUE(QFile::exists(TakeJournal::pathIn(broken))) << "kept for a later try";

    // Once the take lets go of its journal (its process ended), the take is recovered.
    held.reset();
    const std::vector<Project> recovered = recoverInterruptedRecordings(root.path());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].meta.cursor, (std::vector<CursorSample> { { 0.5, 0.5, 0.5 } }));
    EXPECT_EQ(recoveredRecordingsMessage(3), QStringLiteral("3 interrupted recordings were recovered."));
    EXPECT_TRUE(recoveredRecordingsMessage(0).isEmpty());
}

TEST_F(InterruptedTakes, AFinishedTakeRemovesItsJournal)
{
    const QString folder = root.filePath("finished");
    QDir().mkpath(folder);
    TakeJournal journal;
    ASSERT_TRUE(journal.open(folder));
    EXPECT_FALSE(TakeJournal().open(folder)) << "one take per folder";
    journal.remove();
    EXPECT_FALSE(QFile::exists(TakeJournal::pathIn(folder)));
}
