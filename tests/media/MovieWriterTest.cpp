/*
 * Encodes small generated pictures and sounds with MovieWriter, then probes and decodes the file
 * to see that it holds what went in. The calls run in one order: open() with the settings, video
 * and audio writes by turns, then finish(), without which a recording stays fragmented. Other
 * tests cover a dropped recording, widths that are no multiple of 16, refused sizes and a device
 * that takes no data.
 */
#include "media/MovieWriter.h"
#include "capture/MovieProbe.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// Two seconds at 30 frames/s: red for the first second, blue for the second; track 0 silent
// (stereo), track 1 a 440 Hz tone at half scale (mono).
void writeTwoSeconds(MovieWriter& writer)
{
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    QImage blue(320, 240, QImage::Format_RGB32);
    blue.fill(QColor(30, 30, 220));
    std::vector<std::int16_t> silence(1600 * 2, 0);
    // 48000 / 30 = 1600 samples go with each picture. The count given to writeAudio is per
    // channel, so the stereo buffer holds twice that.
    std::vector<std::int16_t> tone(1600);
    int phase = 0;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(writer.writeVideo(i < 30 ? red : blue, i / 30.0));
        // The phase runs on from picture to picture: 440 Hz makes 14.67 turns in 1600 samples, so
        // starting again at zero would put jumps into the tone.
        for (auto& s : tone)
            s = std::int16_t(16384 * std::sin(2 * M_PI * 440 * (phase++) / 48000.0));
        ASSERT_TRUE(writer.writeAudio(0, silence.data(), 1600));
        ASSERT_TRUE(writer.writeAudio(1, tone.data(), 1600));
    }
}

MovieSettings settingsFor(const QString& path, MovieContainer container)
{
    MovieSettings settings;
    settings.path = path;
    settings.width = 320;
    settings.height = 240;
    settings.frameRate = 30;
    settings.container = container;
    settings.audioTracks = { MovieAudioTrack { 48000, 2 }, MovieAudioTrack { 48000, 1 } };
    return settings;
}

// Lossy encoding and the trip through YUV do not return exact values, so each channel may be off
// by up to 15.
bool near(QRgb pixel, QColor expected)
{
    return std::abs(qRed(pixel) - expected.red()) < 16 && std::abs(qGreen(pixel) - expected.green()) < 16
        && std::abs(qBlue(pixel) - expected.blue()) < 16;
}

} // namespace

TEST(MovieWriter, RecordingIsFinishedIntoAnOrdinaryMovieWithTracksInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("screen.mov");
    MovieWriter writer;
    QString error;
    ASSERT_TRUE(writer.open(settingsFor(path, MovieContainer::fragmentedMov), &error)) << error.toStdString();
    writeTwoSeconds(writer);
    ASSERT_TRUE(writer.finish(&error)) << error.toStdString();

    // A recording is written in fragments, as the next test shows, and finish() turns it into an
    // ordinary movie.
    EXPECT_FALSE(isFragmented(path));
    EXPECT_FALSE(QFile::exists(path + ".finishing.mov"));
    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.ok);
    ASSERT_EQ(movie.streams.size(), 3u);
    EXPECT_TRUE(movie.streams[0].video);
    EXPECT_EQ(movie.streams[0].codec, "h264");
    EXPECT_EQ(movie.streams[0].width, 320);
    EXPECT_EQ(movie.streams[0].height, 240);
    EXPECT_EQ(movie.streams[1].channels, 2);
    EXPECT_EQ(movie.streams[2].channels, 1);
    EXPECT_NEAR(movie.duration, 2.0, 0.1);

    EXPECT_TRUE(near(frameAt(path, 0.5).pixel(160, 120), QColor(220, 30, 30)));
    EXPECT_TRUE(near(frameAt(path, 1.5).pixel(160, 120), QColor(30, 30, 220)));
    // One key frame per second of frames, so the editor can seek.
    const std::vector<double> keys = keyFrameTimes(path);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_NEAR(keys[0], 0.0, 1e-6);
    EXPECT_NEAR(keys[1], 1.0, 0.05);

    const std::vector<float> computer = decodeAudio(path, 0);
    const std::vector<float> microphone = decodeAudio(path, 1);
    EXPECT_NEAR(double(microphone.size()) / 48000, 2.0, 0.05);
    EXPECT_LT(rms(computer, 0, computer.size()), 0.001);
    // The first 0.1 s and the last 0.125 s of the 96000 samples are left out, so the edges do not
    // count. A sine of height 0.5 has an RMS of about 0.354.
    EXPECT_NEAR(rms(microphone, 4800, 90000), 0.5 / std::sqrt(2.0), 0.02);
}

TEST(MovieWriter, UnfinishedRecordingStillPlaysUpToTheLastFragment)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("screen.mov");
    {
        MovieWriter writer;
        ASSERT_TRUE(writer.open(settingsFor(path, MovieContainer::fragmentedMov)));
        writeTwoSeconds(writer);
        // Dropped without finish(), as when the process dies.
    }
    EXPECT_TRUE(isFragmented(path));
    // Two seconds were written, but what had not yet gone out in a fragment is lost, so only about
    // the first is asked for.
    EXPECT_GE(decodableVideoSeconds(path), 0.9);
    EXPECT_TRUE(near(frameAt(path, 0.5).pixel(10, 10), QColor(220, 30, 30)));
}

TEST(MovieWriter, ExportMp4HasItsIndexFirstAndAacSound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("export.mp4");
    MovieSettings settings = settingsFor(path, MovieContainer::faststartMp4);
    settings.audioCodec = MovieAudioCodec::aac;
    settings.preset = "veryfast";
    MovieWriter writer;
    QString error;
    ASSERT_TRUE(writer.open(settings, &error)) << error.toStdString();
    writeTwoSeconds(writer);
    ASSERT_TRUE(writer.finish(&error)) << error.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(4096);
    EXPECT_GE(head.indexOf("moov"), 0);
    const ProbedMovie movie = probeMovie(path);
    ASSERT_EQ(movie.streams.size(), 3u);
    EXPECT_EQ(movie.streams[1].codec, "aac");
    const std::vector<float> microphone = decodeAudio(path, 1);
    // AAC is lossy, so the margin is wider here than for the recording, 0.05 against 0.02, and 0.2
    // s is left out at both ends.
    EXPECT_NEAR(rms(microphone, 9600, 86400), 0.5 / std::sqrt(2.0), 0.05);
}

// The writer converts RGB pictures into the encoder's planes with swscale, whose vector code writes
// whole blocks of 16 pixels (caught by AddressSanitizer where the planes leave no room for them).
TEST(MovieWriter, PicturesOfEveryEvenWidthAreEncodedWhole)
{
    QTemporaryDir dir;
    // None of these widths is a multiple of 16: 600 leaves 8, 602 leaves 10, 606 leaves 14. A
    // height of 2 is the smallest even one, with a single row of chroma.
    for (const QSize size : { QSize(600, 400), QSize(602, 400), QSize(604, 2), QSize(606, 400),
             QSize(1278, 720), QSize(1000, 600), QSize(2, 2) }) {
        SCOPED_TRACE(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()).toStdString());
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(30, 80, 200));
        const QString path = dir.filePath(QStringLiteral("%1x%2.mov").arg(size.width()).arg(size.height()));
        MovieSettings settings;
        settings.path = path;
        settings.width = size.width();
        settings.height = size.height();
        settings.frameRate = 30;
        settings.container = MovieContainer::mov;
        MovieWriter writer;
        QString error;
        ASSERT_TRUE(writer.open(settings, &error)) << error.toStdString();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer.writeVideo(picture, i / 30.0, &error)) << error.toStdString();
        ASSERT_TRUE(writer.finish(&error)) << error.toStdString();
        const std::vector<DecodedFrame> frames = decodeFrames(path);
        ASSERT_EQ(frames.size(), 3u);
        const QImage& last = frames.back().picture;
        ASSERT_EQ(last.size(), size);
        // The bottom right pixel lies in the last, partly filled block, where a row cut short
        // would show.
        EXPECT_TRUE(near(last.pixel(size.width() - 1, size.height() - 1), QColor(30, 80, 200)));
        EXPECT_TRUE(near(last.pixel(0, 0), QColor(30, 80, 200)));
    }
}

TEST(MovieWriter, RefusesSizesThatH264CannotTake)
{
    QTemporaryDir dir;
    // 4:2:0 video stores colour at half the width and height, so both must be even; zero is even
    // but holds no picture.
    for (const auto& [width, height] :
        std::vector<std::pair<int, int>> { { 321, 240 }, { 320, 241 }, { 0, 240 } }) {
        MovieSettings settings = settingsFor(dir.filePath("odd.mov"), MovieContainer::mov);
        settings.width = width;
        settings.height = height;
        MovieWriter writer;
        QString error;
        EXPECT_FALSE(writer.open(settings, &error)) << width << "x" << height;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(MovieWriter, WriteFailureIsReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.mov");
    // Each write to /dev/full fails for lack of space; the link gives the device a name ending in
    // .mov.
    ASSERT_TRUE(QFile::link("/dev/full", path));
    MovieWriter writer;
    QString error;
    // Output can be buffered, so the failure may come from open(), a later write or finish(); `ok`
    // follows whichever is first.
    bool ok = writer.open(settingsFor(path, MovieContainer::fragmentedMov), &error);
    for (int i = 0; ok && i < 300; ++i) {
        // Noise hardly compresses, so buffers fill quickly and data reaches the device.
        QImage noise(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                noise.setPixel(x, y, qRgb(rand() % 256, rand() % 256, rand() % 256));
        ok = writer.writeVideo(noise, i / 30.0, &error);
    }
    // finish() is skipped after a failure, so `error` keeps the first message.
    if (ok) ok = writer.finish(&error);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
}
