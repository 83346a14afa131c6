#include "MediaEngineFixture.h"
#include "MediaFixture.h"

#include "media/MovieFile.h"
#include "media/VideoDecoder.h"
#include "media/VoiceAnalysis.h"
#include "render/YuvPicture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

constexpr int kRate = 60;

// Four seconds at 60 frames/s as H.264 encoded with `encoder`; each picture carries its number in
// the blocks frameNumber() reads.
QString numberedMovie(const QTemporaryDir& dir, const QString& name, const QStringList& encoder)
{
    const QString path = dir.filePath(name);
    const QString blocks = QStringLiteral("if(lt(Y,%1),255*mod(floor(N/pow(2,floor(X/%2))),2),128)")
                               .arg(kFixtureHeight / 2)
                               .arg(kFixtureWidth / kCodeBits);
    QStringList arguments { "-f", "lavfi", "-i",
        QStringLiteral("color=c=gray:s=%1x%2:r=%3:d=4,format=yuv420p,geq=lum='%4':cb=128:cr=128")
            .arg(kFixtureWidth)
            .arg(kFixtureHeight)
            .arg(kRate)
            .arg(blocks) };
    arguments << encoder << QStringList { "-pix_fmt", "yuv420p" };
    return makeMediaFixture(arguments, path) ? path : QString();
}

// B-frames (some of which no other picture refers to) and a key frame every second.
QString bFrameMovie(const QTemporaryDir& dir)
{
    return numberedMovie(
        dir, "bframes.mov", { "-c:v", "libx264", "-bf", "3", "-b_strategy", "0", "-g", "60" });
}

// As the screen recorder writes them: no B-frames, a key frame every half second.
QString recordedMovie(const QTemporaryDir& dir)
{
    return numberedMovie(
        dir, "recorded.mov", { "-c:v", "libx264", "-preset", "ultrafast", "-g", QString::number(kRate / 2) });
}

int pictureAt(double t)
{
    return int(std::floor(t * kRate + 1e-6));
}

TEST(VideoDecoder, RandomTimesGiveTheExactPictureWithBFrames)
{
    QTemporaryDir dir;
    const QString movie = bFrameMovie(dir);
    ASSERT_FALSE(movie.isEmpty());
    VideoDecoder decoder(6, 0);
    ASSERT_TRUE(decoder.open(movie));
    std::vector<double> times;
    for (int frame = 0; frame < 4 * kRate; frame += 7)
        times.push_back((frame + 0.5) / kRate);
    // Around key frames, whose decoding time comes before their showing time.
    for (double key : { 1.0, 2.0, 3.0 })
        times.insert(
            times.end(), { key - 1.5 / kRate, key - 0.5 / kRate, key, key + 0.2 / kRate, key + 1.0 / kRate });
    std::shuffle(times.begin(), times.end(), std::mt19937(7));
    for (double t : times)
        EXPECT_EQ(frameNumber(decoder.frameAt(t)), pictureAt(t)) << "at " << t;
}

// A random-access decoder stops decoding at the picture asked for, so every next request, forward
// or back, one picture away or many, must find its way to the exact picture again.
TEST(VideoDecoder, RandomAccessInAnyOrderGivesTheExactPicture)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QString path;
    } movies[] = { { "B-frames", bFrameMovie(dir) }, { "as recorded", recordedMovie(dir) } };
    std::vector<double> shuffled;
    for (int frame = 0; frame < 4 * kRate; frame += 5)
        shuffled.push_back((frame + 0.3) / kRate);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    std::vector<double> forward, backward;
    // Through a key frame, at each picture's very start and in its middle.
    for (int frame = 25; frame < 40; ++frame)
        forward.insert(forward.end(), { double(frame) / kRate, (frame + 0.5) / kRate });
    backward.assign(forward.rbegin(), forward.rend());
    const struct {
        const char* name;
        const std::vector<double>& times;
    } orders[] = { { "shuffled", shuffled }, { "forward", forward }, { "backward", backward } };
    for (const auto& movie : movies) {
        ASSERT_FALSE(movie.path.isEmpty()) << movie.name;
        for (const auto& order : orders) {
            for (int threads : { 1, 4 }) {
                VideoDecoder decoder(6, threads);
                ASSERT_TRUE(decoder.open(movie.path));
                for (double t : order.times)
                    EXPECT_EQ(frameNumber(decoder.frameAt(t)), pictureAt(t))
                        << movie.name << ", " << order.name << ", " << threads << " threads, at " << t;
            }
        }
    }
}

TEST(VideoDecoder, SparseForwardReadingGivesTheExactPictures)
{
    QTemporaryDir dir;
    const QString movie = bFrameMovie(dir);
    ASSERT_FALSE(movie.isEmpty());
    // As a GIF samples a 60 frames/s movie: every fourth picture, and then every picture.
    VideoDecoder decoder(0, 0);
    ASSERT_TRUE(decoder.open(movie));
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(frameNumber(decoder.frameAt(i / 15.0)), pictureAt(i / 15.0)) << "GIF frame " << i;
    VideoDecoder every(0, 0);
    ASSERT_TRUE(every.open(movie));
    for (int i = 0; i < 4 * kRate; ++i)
        EXPECT_EQ(frameNumber(every.frameAt(double(i) / kRate)), i) << "picture " << i;
    EXPECT_EQ(every.seekCount(), 0);
}

TEST(VideoDecoder, PicturesLetGoOfAreReusedAndHeldOnesKeepTheirPixels)
{
    QTemporaryDir dir;
    const QString movie = bFrameMovie(dir);
    ASSERT_FALSE(movie.isEmpty());
    VideoDecoder decoder(0, 0);
    ASSERT_TRUE(decoder.open(movie));
    const QImage held = decoder.frameAt(0);
    // The upper half of a cache key numbers the picture's buffer; a copy made to write into gets a
    // new number even where the allocator hands back the same address.
    std::set<qint64> buffers;
    for (int i = 1; i < 40; ++i) {
        const QImage picture = decoder.frameAt(double(i) / kRate);
        EXPECT_EQ(frameNumber(picture), i);
        EXPECT_NE(picture.constBits(), held.constBits()) << "picture " << i;
        buffers.insert(picture.cacheKey() >> 32);
    }
    EXPECT_LE(buffers.size(), 2u);
    EXPECT_EQ(frameNumber(held), 0);
}

// swscale's vector code converts whole blocks of 16 pixels: at widths that are not a multiple of 16
// it writes past a line's end, and past the picture after the last line unless the picture leaves
// room for it (caught by AddressSanitizer; without it, by the pixels at the picture's edges). Area
// and window takes can have any even size; a movie of another maker any size at all.
TEST(VideoDecoder, PicturesOfEveryWidthAreConvertedWhole)
{
    struct Case {
        int width;
        int height;
    };
    const Case cases[] = { { 600, 400 }, { 602, 400 }, { 604, 400 }, { 606, 400 }, { 616, 400 },
        { 1000, 600 }, { 1278, 720 }, { 608, 400 }, { 800, 450 }, { 1366, 768 }, { 600, 401 }, { 1278, 99 },
        { 606, 3 }, { 601, 401 }, { 1001, 33 } };
    QTemporaryDir dir;
    const QColor blue(30, 80, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 × %2").arg(c.width).arg(c.height).toStdString());
        // A blue picture with a white column at its right edge; H.264 takes only even sizes, so odd
        // ones are FFV1.
        const bool even = c.width % 2 == 0 && c.height % 2 == 0;
        const QString movie
            = dir.filePath(QStringLiteral("%1x%2.%3").arg(c.width).arg(c.height).arg(even ? "mov" : "mkv"));
        const QString picture
            = QStringLiteral("color=c=0x1e50c8:s=%1x%2:r=30:d=0.3,format=rgb24,"
                             "drawbox=x=iw-4:y=0:w=4:h=ih:color=white:t=fill,format=yuv420p")
                  .arg(c.width)
                  .arg(c.height);
        const QStringList encoder = even
            ? QStringList { "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0" }
            : QStringList { "-c:v", "ffv1" };
        ASSERT_TRUE(makeMediaFixture(QStringList { "-f", "lavfi", "-i", picture } + encoder, movie));
        VideoDecoder decoder(4, 2);
        ASSERT_TRUE(decoder.open(movie));
        // Several pictures held at once, so that the decoder's pool has more than one buffer.
        std::vector<QImage> held;
        for (double t : { 0.0, 0.05, 0.1, 0.2, 0.0 })
            held.push_back(decoder.frameAt(t));
        for (const QImage& image : held) {
            ASSERT_EQ(image.size(), QSize(c.width, c.height));
            EXPECT_GE(image.bytesPerLine(), 4 * c.width);
            for (int y : { 0, c.height / 2, c.height - 1 }) {
                const QColor left = image.pixelColor(0, y);
                const QColor inside = image.pixelColor(c.width - 8, y);
                const QColor edge = image.pixelColor(c.width - 1, y);
                EXPECT_LT(std::abs(left.blue() - blue.blue()) + std::abs(left.red() - blue.red()), 24)
                    << "row " << y;
                EXPECT_LT(std::abs(inside.blue() - blue.blue()) + std::abs(inside.red() - blue.red()), 24)
                    << "row " << y;
                EXPECT_GT(qGray(edge.rgb()), 230) << "row " << y;
            }
        }
    }
}

TEST(VideoDecoder, PlanesAreThePicturesAsDecodedAndHeldOnesOutliveTheDecoding)
{
    QTemporaryDir dir;
    const QString movie = bFrameMovie(dir);
    ASSERT_FALSE(movie.isEmpty());
    VideoDecoder decoder(0, 2);
    ASSERT_TRUE(decoder.open(movie));
    const YuvPicture held = decoder.planesAt(0);
    ASSERT_FALSE(held.isNull());
    EXPECT_EQ(held.size(), QSize(kFixtureWidth, kFixtureHeight));
    // Untagged movies are BT.601, limited range, as the RGB conversion reads them.
    EXPECT_EQ(held.matrix, YuvMatrix::bt601);
    EXPECT_FALSE(held.fullRange);
    for (int i = 1; i < 40; ++i)
        EXPECT_EQ(frameNumber(yuvPictureToImage(decoder.planesAt(double(i) / kRate))), i) << "picture " << i;
    EXPECT_EQ(frameNumber(yuvPictureToImage(held)), 0);
    EXPECT_EQ(decoder.seekCount(), 0);
}

TEST(VideoDecoder, PicturesNotInPlanarFourTwoZeroComeOnlyAsRgb)
{
    QTemporaryDir dir;
    const QString movie = numberedMovie(dir, "444.mov", { "-c:v", "libx264", "-preset", "ultrafast" });
    ASSERT_FALSE(movie.isEmpty());
    // numberedMovie asks for 4:2:0; a second pass makes the same pictures 4:4:4.
    const QString full = dir.filePath("full.mov");
    ASSERT_TRUE(makeMediaFixture(
        { "-i", movie, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p" }, full));
    VideoDecoder decoder(0, 2);
    ASSERT_TRUE(decoder.open(full));
    EXPECT_TRUE(decoder.planesAt(0.5).isNull());
    EXPECT_EQ(frameNumber(decoder.frameAt(0.5)), 30);
}

} // namespace

// A movie that is a named pipe (nobody writing to it) is refused at once by every reader, as a
// damaged file: opening it would wait for ever.
TEST(MovieReaders, RefuseAPipeWithoutWaiting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("screen.mov");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const struct {
        const char* name;
        std::function<bool()> opens;
    } readers[] = {
        { "decoder", [&] { return VideoDecoder().open(path); } },
        { "header", [&] { return MovieFile::read(path).has_value(); } },
        { "voice", [&] { return !readVoiceTrack(path).empty(); } },
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.name);
        auto opening = std::async(std::launch::async, r.opens);
        if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "opening blocked";
        }
        EXPECT_FALSE(opening.get());
    }
}
