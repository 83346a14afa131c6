#include "app/AppTestSupport.h"
#include "editor/EditorTestSupport.h"
#include "editor/ExportJob.h"
#include "media/ExportFile.h"
#include "support/FileContents.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Fault: quitting during an export crashed, a composing thread still drawing while the process's
// globals went, and left the export's hidden temporary file beside the user's.
TEST(ExportAtQuit, QuittingCancelsARunningExportAndWaitsForItWithTheOldFileKept)
{
    TempHome home;
    EditorRecording recording;
    ASSERT_TRUE(recording.ok);
    EditorWorld world;
    EditSettings settings;
    settings.zoomsInitialised = true;
    settings.captionsEnabled = false;
    settings.segments = keptSegments({ { 0, 10 } });
    settings.exportHeight = 2160;
    settings.exportFPS = 60;
    ASSERT_TRUE(saveEditSettings(recording.project, settings));
    auto editor = openEditor(recording.project, world.services());

    QTemporaryDir outputs;
    const QString path = outputs.filePath(QStringLiteral("tutorial.mp4"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the export of yesterday");
    }
    world.dialogs->destinations.push_back(path);
    QCoro::waitFor(editor->startExport());
    ASSERT_TRUE(editor->exportProgress().has_value());
    ASSERT_TRUE(spinUntil([&] { return editor->exportProgress().value_or(0) > 0; }, 60000));
    ASSERT_EQ(entriesOf(outputs.path()).size(), 2) << entriesOf(outputs.path()).join(' ').toStdString();

    ExportJob::cancelAllAndWait();
    // Everything the export had made is gone by the time it returns.
    EXPECT_EQ(entriesOf(outputs.path()), QStringList { QStringLiteral("tutorial.mp4") });
    EXPECT_EQ(readFile(path), QByteArray("the export of yesterday"));
    spinFor(200);
    EXPECT_TRUE(world.revealed.empty());
    EXPECT_EQ(editor->close(), QString());
}

// Fault: an export killed on its way (kill -9, a power cut) left its hidden temporary file for ever.
TEST(ExportAtQuit, TheTemporaryFileOfAKilledExportIsRemovedAtTheNextStartAndARunningOnesIsKept)
{
    TempHome home;
    QTemporaryDir outputs;
    const QString target = outputs.filePath(QStringLiteral("tutorial.mp4"));
    const auto running = std::make_unique<ExportFile>(outputs.filePath(QStringLiteral("running.mp4")));
    ASSERT_FALSE(running->temporaryPath().isEmpty());

    // What a killed export leaves: its temporary file, and its entry in the list of exports under
    // way, which nobody holds any more.
    QString left;
    {
        ExportFile killed(target);
        left = killed.temporaryPath();
        ASSERT_FALSE(left.isEmpty());
        ASSERT_TRUE(QFile::copy(left, left + QStringLiteral(".kept")));
        const QStringList entries = ExportFile::entriesUnderWay();
        ASSERT_EQ(entries.size(), 2);
        for (const QString& entry : entries) {
            if (readFile(entry).contains(QFile::encodeName(left))) {
                ASSERT_TRUE(QFile::copy(entry, entry + QStringLiteral(".kept")));
            }
        }
    }
    for (const QString& kept :
        QDir(outputs.path()).entryList({ QStringLiteral("*.kept") }, QDir::Hidden | QDir::Files))
        QFile::rename(outputs.filePath(kept), outputs.filePath(kept.chopped(5)));
    const QString ledger = QFileInfo(ExportFile::entriesUnderWay().value(0)).absolutePath();
    for (const QString& kept :
        QDir(ledger).entryList({ QStringLiteral("*.kept") }, QDir::Hidden | QDir::Files))
        QFile::rename(QDir(ledger).filePath(kept), QDir(ledger).filePath(kept.chopped(5)));
    ASSERT_TRUE(QFileInfo::exists(left));
    ASSERT_EQ(ExportFile::entriesUnderWay().size(), 2);
    // A file of the user's own that only looks like one is no business of the list.
    const QString lookalike = outputs.filePath(QStringLiteral(".notes.txt.AbCdEf.part"));
    ASSERT_TRUE(QFile(lookalike).open(QIODevice::WriteOnly));

    // The next start of the application.
    const AppModel model(AppEnvironment { std::make_shared<FakeCaptureProbe>(), unreachableDisplay() });
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(left); }));
    EXPECT_TRUE(QFileInfo::exists(running->temporaryPath()));
    EXPECT_TRUE(QFileInfo::exists(lookalike));
    EXPECT_EQ(ExportFile::entriesUnderWay().size(), 1);
}

} // namespace
