#include "home/Thumbnail.h"
#include "support/FileContents.h"

#include "media/MediaEngineFixture.h"
#include "support/LinkTargets.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

QByteArray jpegOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "JPEG").write(image);
    return bytes;
}

ino_t inodeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class ThumbnailTest : public ::testing::Test {
protected:
    // A recording folder whose "screen.mov" numbers its frames (30 per second).
    Project recording(const QString& name, double seconds)
    {
        Project p;
        p.folder = dir.filePath(name);
        QDir().mkpath(p.folder);
        p.meta.duration = seconds;
        EXPECT_TRUE(writeNumberedMovie(p.screenMoviePath(), seconds, QColor(30, 60, 90), 0));
        return p;
    }

    QTemporaryDir dir;
};

} // namespace

TEST(Thumbnail, TimeIsHalfwayThroughShortRecordingsElseOneSecond)
{
    const std::pair<double, double> cases[] = { { 1.5, 0.75 }, { 10, 1.0 }, { 2, 1.0 }, { 0.4, 0.2 },
        { 0, 0 }, { -3, 0 }, { NAN, 0 }, { INFINITY, 0 } };
    for (const auto& [duration, time] : cases)
        EXPECT_DOUBLE_EQ(thumbnailTime(duration), time) << duration;
}

// The first display makes "thumbnail.jpg" from the frame at the thumbnail time; later displays
// show the stored file as it is, even when the recording has changed since.
TEST_F(ThumbnailTest, MadeOnceFromTheRightFrameThenKept)
{
    for (const auto& [seconds, frame] : { std::pair { 1.5, 22 }, std::pair { 10.0, 30 } }) {
        SCOPED_TRACE(seconds);
        const Project p = recording(QStringLiteral("Recording %1").arg(seconds), seconds);
        ASSERT_FALSE(QFile::exists(thumbnailPath(p)));
        const QImage made = loadThumbnail(p);
        EXPECT_EQ(frameNumber(made), frame);
        EXPECT_EQ(made.size(), QSize(kFixtureWidth, kFixtureHeight));
        EXPECT_EQ(frameNumber(QImage(thumbnailPath(p))), frame);
        EXPECT_EQ(QDir(p.folder).entryList(QDir::Files).size(), 2) << "no leftovers beside it";

        const QImage green = numberedFrame(3, Qt::green);
        QFile::remove(thumbnailPath(p));
        QFile stored(thumbnailPath(p));
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        stored.write(jpegOf(green));
        stored.close();
        EXPECT_EQ(frameNumber(loadThumbnail(p)), 3);
    }
}

// A thumbnail cut short (a crash while it was written, by an older version) still decodes, grey
// below the cut; it is made again, and the new file replaces the old one by a rename, so no reader
// ever sees a half-written one.
TEST_F(ThumbnailTest, CutShortFileIsMadeAgainAndReplacedWhole)
{
    const Project p = recording("Recording", 10);
    const QByteArray whole = jpegOf(numberedFrame(7, Qt::red));
    const QByteArray cut = whole.left(whole.size() * 2 / 3);
    QFile file(thumbnailPath(p));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cut);
    file.close();
    ASSERT_FALSE(QImage(thumbnailPath(p)).isNull()) << "the cut-off file does decode";
    const QString link = dir.filePath("old-thumbnail");
    // A second name on the old file shows whether it was written over in place.
    ASSERT_EQ(
        ::link(QFile::encodeName(thumbnailPath(p)).constData(), QFile::encodeName(link).constData()), 0);
    const ino_t before = inodeOf(thumbnailPath(p));

    EXPECT_EQ(frameNumber(loadThumbnail(p)), 30);
    const QByteArray now = readFile(thumbnailPath(p));
    EXPECT_TRUE(now.endsWith("\xFF\xD9"));
    EXPECT_EQ(frameNumber(QImage::fromData(now, "JPEG")), 30);
    EXPECT_NE(inodeOf(thumbnailPath(p)), before) << "renamed into place, not rewritten in place";
    EXPECT_EQ(readFile(link), cut);
}

TEST_F(ThumbnailTest, BigFramesAreScaledToFitAndNoFrameWritesNothing)
{
    Project big;
    big.folder = dir.filePath("Big");
    QDir().mkpath(big.folder);
    big.meta.duration = 0.5;
    MovieSettings settings;
    settings.path = big.screenMoviePath();
    settings.width = 1600;
    settings.height = 1000;
    settings.frameRate = 10;
    settings.container = MovieContainer::mov;
    MovieWriter writer;
    ASSERT_TRUE(writer.open(settings));
    QImage picture(1600, 1000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(writer.writeVideo(picture, i / 10.0));
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(loadThumbnail(big).size(), QSize(720, 450));
    EXPECT_EQ(QImage(thumbnailPath(big)).size(), QSize(720, 450));

    Project none;
    none.folder = dir.filePath("No movie");
    QDir().mkpath(none.folder);
    none.meta.duration = 5;
    EXPECT_TRUE(loadThumbnail(none).isNull());
    QFile junk(none.screenMoviePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a movie");
    junk.close();
    EXPECT_TRUE(loadThumbnail(none).isNull());
    EXPECT_FALSE(QFile::exists(thumbnailPath(none)));
}

// A "thumbnail.jpg" that is not a plain file of a thumbnail's size is never read: the picture is
// made from the movie and replaces it, and what a link led to stays as it was.
TEST_F(ThumbnailTest, OnlyAPlainStoredFileIsReadAndALinkIsReplacedNotFollowed)
{
    QTemporaryDir outside;
    const QByteArray userPicture = jpegOf(numberedFrame(3, Qt::green));
    {
        QFile file(outside.filePath("picture.jpg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(userPicture);
    }
    const QString device = test::endlessDevice(outside.path());
    std::vector<test::EntryMaker> cases = test::foreignEntries(device, outside.filePath("picture.jpg"));
    cases.push_back({ "a file larger than any thumbnail", [&](const QString& path) {
                         QFile file(path);
                         // A whole JPEG at its start and end, and a gigabyte between them that takes
                         // no room.
                         return file.open(QIODevice::WriteOnly) && file.write(userPicture.left(64))
                             && file.resize(qint64(1) << 30) && file.seek(file.size())
                             && file.write("\xFF\xD9");
                     } });
    const Project p = recording("Recording", 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(thumbnailPath(p));
        ASSERT_TRUE(c.make(thumbnailPath(p)));
        const QImage loaded = test::readWithoutBlocking(thumbnailPath(p), [&] { return loadThumbnail(p); });
        EXPECT_EQ(frameNumber(loaded), 30) << "made from the movie";
        EXPECT_TRUE(test::isPlainFile(thumbnailPath(p)));
        EXPECT_EQ(frameNumber(QImage(thumbnailPath(p))), 30);
    }
    EXPECT_EQ(readFile(outside.filePath("picture.jpg")), userPicture);
    EXPECT_TRUE(test::isCharacterDevice(device));
}
