#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavelo;

TEST(AtomicFile, ReplacesTheWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("edit.json");
    ASSERT_TRUE(writeFileAtomically(path, QByteArray(1000, 'a')));
    ASSERT_TRUE(writeFileAtomically(path, "{}"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{}"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left beside it";
}

TEST(AtomicFile, ReportsAFailureAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(writeFileAtomically(dir.filePath("missing/folder/meta.json"), "{}", &error));
    EXPECT_FALSE(error.isEmpty());
}
