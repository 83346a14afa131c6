#include "media/MovieWriter.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace tavelo;
using namespace tavelo::test;

namespace {

// What the process writes to its error output while it lives, read back from a file.
class ErrorOutputCapture {
public:
    explicit ErrorOutputCapture(const QString& path)
        : path_(path)
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
        ::dup2(::fileno(file), STDERR_FILENO);
        std::fclose(file);
    }
    ~ErrorOutputCapture() { restore(); }
    ErrorOutputCapture(const ErrorOutputCapture&) = delete;
    ErrorOutputCapture& operator=(const ErrorOutputCapture&) = delete;

    QString text()
    {
        restore();
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    QString path_;
    int saved_ = -1;
};

// A short take as the recorder writes one (a fragmented movie, finished into an ordinary one with
// its sound), then an export's MP4: x264 announces itself on every open, and the muxers have their
// say about packets.
void encodeTakeAndExport(const QTemporaryDir& dir)
{
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 60));
    std::vector<float> sound(1600, 0.25f);
    for (const MovieContainer container : { MovieContainer::fragmentedMov, MovieContainer::faststartMp4 }) {
        MovieSettings settings;
        settings.path = dir.filePath(container == MovieContainer::faststartMp4 ? "export.mp4" : "screen.mov");
        settings.width = 320;
        settings.height = 240;
        settings.frameRate = 30;
        settings.container = container;
        settings.audioCodec
            = container == MovieContainer::faststartMp4 ? MovieAudioCodec::aac : MovieAudioCodec::pcm;
        settings.audioTracks = { MovieAudioTrack { 48000, 1, MovieSampleFormat::float32 } };
        MovieWriter writer;
        QString error;
        ASSERT_TRUE(writer.open(settings, &error)) << error.toStdString();
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(writer.writeVideo(picture, i / 30.0, &error)) << error.toStdString();
            ASSERT_TRUE(writer.writeAudio(0, sound.data(), 1600));
        }
        ASSERT_TRUE(writer.finish(&error)) << error.toStdString();
    }
}

} // namespace

// FFmpeg and x264 speak through the media category, which is quiet unless asked: nothing of theirs
// reaches the error output by default.
TEST(FfmpegLog, FfmpegSpeaksThroughTheMediaCategoryOnly)
{
    av_log_set_level(AV_LOG_INFO); // FFmpeg's own default
    QTemporaryDir dir;
    {
        ErrorOutputCapture errors(dir.filePath("stderr.txt"));
        encodeTakeAndExport(dir);
        const QString text = errors.text();
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    }
    LogCapture media(QStringLiteral("tavelo.media"));
    encodeTakeAndExport(dir);
    const QString lines = media.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QLatin1String("libx264"))) << lines.toStdString();
    // Every line whole, none empty.
    for (const QString& line : media.lines())
        EXPECT_FALSE(line.trimmed().isEmpty() || line.endsWith(QLatin1Char('\n'))) << line.toStdString();
}
