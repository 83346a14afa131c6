/*
 * Checks that writeFileAtomically either puts the complete new content at a path or reports an
 * error and leaves the old file alone. Each test works in its own temporary folder and lists or
 * reads it afterwards, covering leftovers, failed writes, links and file modes.
 */
#include "core/AtomicFile.h"

#include "support/LinkTargets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace tavelo;

TEST(AtomicFile, ReplacesTheWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("edit.json");
    ASSERT_TRUE(writeFileAtomically(path, QByteArray(1000, 'a')));
    // Much shorter than the first content, so bytes left over from an overwrite in place would
    // show.
    ASSERT_TRUE(writeFileAtomically(path, "{}"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{}"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left beside it";
}

TEST(AtomicFile, ReportsAFailureAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("meta.json");
    ASSERT_TRUE(writeFileAtomically(path, "the old file"));

    // A file size limit makes the write fail the way a full disk does, even for root.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error instead.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit alone; the hard one stays, so the process may raise it again
    // afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    // One MiB against a limit of 4096 bytes, so the write cannot complete. Limit and signal are
    // restored before any check, since a failing ASSERT would leave the test with both still
    // changed.
    const bool written = writeFileAtomically(path, QByteArray(1 << 20, 'n'), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the old file"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { "meta.json" })
        << "nothing left beside it";

    // A missing parent folder is an error of its own: it is reported, not created.
    error.clear();
    EXPECT_FALSE(writeFileAtomically(dir.filePath("missing/folder/meta.json"), "{}", &error));
    EXPECT_FALSE(error.isEmpty());
}

// A link where the file goes is replaced by the file; whatever it led to stays as it was.
TEST(AtomicFile, ReplacesALinkAndNeverWhatItLeadsTo)
{
    QTemporaryDir outside;
    QTemporaryDir dir;
    const QString userFile = outside.filePath("notes.txt");
    {
        QFile file(userFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's notes");
    }
    const QString device = test::endlessDevice(outside.path());
    const QString nowhere = outside.filePath("not-yet");
    const struct {
        const char* name;
        QString target;
    } cases[]
        = { { "a file outside", userFile }, { "an endless device", device }, { "nothing yet", nowhere } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("edit.json");
        // From the second case on, the file written by the previous one is here, and QFile::link
        // does not replace an existing file.
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(c.target, path));
        QString error;
        EXPECT_TRUE(writeFileAtomically(path, "{}", &error)) << error.toStdString();
        EXPECT_TRUE(test::isPlainFile(path));
        EXPECT_EQ(test::contentsOf(path), QByteArray("{}"));
    }
    EXPECT_EQ(test::contentsOf(userFile), QByteArray("the user's notes"));
    EXPECT_TRUE(test::isCharacterDevice(device));
    EXPECT_FALSE(QFileInfo::exists(nowhere)) << "a dangling link's target is not made";
    // Hidden entries are listed as well, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "edit.json" });
}

// A file replaced keeps who may read it; a new one gets the usual mode.
TEST(AtomicFile, KeepsTheModeOfTheFileItReplaces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("meta.json");
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    const auto usual = QFileInfo(path).permissions();
    EXPECT_TRUE(usual & QFileDevice::ReadOwner);
    // Narrower than the usual mode may be, so a replacement with default permissions would show.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(writeFileAtomically(path, "second"));
    // The owner's, group's and others' bits; the "user" ones depend on who runs the test.
    const auto modeBits = [](QFileDevice::Permissions p) { return p.toInt() & 0x7077; };
    // The mask 0x7077 drops the "user" digit. What remains, 0x6000, is owner read (0x4000) plus
    // owner write (0x2000), with nothing for group or others.
    EXPECT_EQ(modeBits(QFileInfo(path).permissions()), 0x6000);
}
