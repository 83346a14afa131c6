#pragma once

#include "media/MovieWriter.h"
#include "project/Project.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace tavelo::test {

// Generated recordings for the media engine's tests: every picture carries its frame number in
// ten black-or-white blocks across its top half (and drawn as digits below), and the sound is a
// tone whose pitch is 300 Hz + 100 Hz for every whole second of recording time.
inline constexpr int kFixtureWidth = 160;
inline constexpr int kFixtureHeight = 96;
inline constexpr int kFixtureFPS = 30;
inline constexpr int kCodeBits = 10;

inline QImage numberedFrame(int number, QColor tint)
{
    QImage image(kFixtureWidth, kFixtureHeight, QImage::Format_RGB32);
    image.fill(tint);
    QPainter painter(&image);
    const int block = kFixtureWidth / kCodeBits;
    for (int bit = 0; bit < kCodeBits; ++bit)
        painter.fillRect(
            bit * block, 0, block, kFixtureHeight / 2, (number >> bit) & 1 ? Qt::white : Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, kFixtureHeight / 2, kFixtureWidth, kFixtureHeight / 2), Qt::AlignCenter,
        QString::number(number));
    return image;
}

// The frame number a picture carries; -1 when the picture is null. `area` is where the numbered
// picture sits in `image` (the whole image for a source frame).
inline int frameNumber(const QImage& image, QRectF area = {})
{
    if (image.isNull()) return -1;
    if (area.isNull()) area = QRectF(0, 0, image.width(), image.height());
    int number = 0;
    for (int bit = 0; bit < kCodeBits; ++bit) {
        const double x = area.left() + (bit + 0.5) * area.width() / kCodeBits;
        const double y = area.top() + area.height() / 4;
        if (qGray(image.pixel(int(x), int(y))) > 128) number |= 1 << bit;
    }
    return number;
}

inline double toneFrequency(double recordingTime)
{
    return 300 + 100 * std::floor(recordingTime);
}

// Writes a movie of `seconds` at 30 frames/s; with `sound`, one mono 48 kHz tone track (two
// tracks when `soundTracks` is 2: the second is silent).
inline bool writeNumberedMovie(const QString& path, double seconds, QColor tint, int soundTracks)
{
    MovieSettings settings;
    settings.path = path;
    settings.width = kFixtureWidth;
    settings.height = kFixtureHeight;
    settings.frameRate = kFixtureFPS;
    settings.crf = 12;
    settings.container = MovieContainer::mov;
    settings.audioCodec = MovieAudioCodec::aac;
    for (int i = 0; i < soundTracks; ++i)
        settings.audioTracks.push_back(MovieAudioTrack { 48000, 1, MovieSampleFormat::float32 });
    MovieWriter writer;
    if (!writer.open(settings)) return false;
    const int frames = int(std::lround(seconds * kFixtureFPS));
    const int perFrame = 48000 / kFixtureFPS;
    std::vector<float> tone(static_cast<size_t>(perFrame));
    std::vector<float> silence(static_cast<size_t>(perFrame), 0.0f);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        if (!writer.writeVideo(numberedFrame(i, tint), double(i) / kFixtureFPS)) return false;
        for (int s = 0; s < perFrame; ++s) {
            const double t = double(i * perFrame + s) / 48000;
            phase += 2 * M_PI * toneFrequency(t) / 48000;
            tone[size_t(s)] = float(0.5 * std::sin(phase));
        }
        if (soundTracks > 0 && !writer.writeAudio(0, tone.data(), perFrame)) return false;
        if (soundTracks > 1 && !writer.writeAudio(1, silence.data(), perFrame)) return false;
    }
    return writer.finish();
}

// Pitch of interleaved stereo samples from the zero crossings of the left channel.
inline double measuredFrequency(const std::vector<float>& stereo, int rate)
{
    int crossings = 0;
    const size_t frames = stereo.size() / 2;
    for (size_t i = 1; i < frames; ++i)
        if ((stereo[2 * (i - 1)] < 0) != (stereo[2 * i] < 0)) ++crossings;
    return crossings / 2.0 / (double(frames) / rate);
}

// A recording folder with a 10 s screen movie and, when asked, a 6 s camera movie that started 0.5 s
// after the screen.
struct FixtureRecording {
    QTemporaryDir dir;
    Project project;

    explicit FixtureRecording(bool camera, double seconds = 10)
    {
        project.folder = dir.path();
        project.meta.pixelWidth = kFixtureWidth;
        project.meta.pixelHeight = kFixtureHeight;
        project.meta.duration = seconds;
        project.meta.hasCamera = camera;
        project.meta.cameraOffset = camera ? 0.5 : 0;
        ok = writeNumberedMovie(project.screenMoviePath(), seconds, QColor(40, 40, 40), 1)
            && (!camera || writeNumberedMovie(project.cameraMoviePath(), 6, QColor(0, 90, 0), 0));
    }

    bool ok = false;
};

inline std::vector<Segment> segments(std::initializer_list<std::pair<double, double>> ranges)
{
    std::vector<Segment> list;
    for (const auto& [start, end] : ranges)
        list.push_back(Segment { QUuid::createUuid(), start, end });
    return list;
}

} // namespace tavelo::test
