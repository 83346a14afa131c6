#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace tavelo::test {

// What FFmpeg reads from a movie file, for tests that check what a writer or recorder made.
struct ProbedStream {
    bool video = false;
    QString codec;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
};

struct ProbedMovie {
    bool ok = false;
    QString error;
    double duration = 0; // container duration, seconds
    std::vector<ProbedStream> streams;

    int audioCount() const;
};

ProbedMovie probeMovie(const QString& path);

// The decoded picture shown at `seconds` (the last frame whose time is at or before it).
QImage frameAt(const QString& path, double seconds);

// Every frame of the video stream in decoding order, with its time.
struct DecodedFrame {
    double time = 0;
    QImage picture;
};
std::vector<DecodedFrame> decodeFrames(const QString& path);

// Seconds of video that decode cleanly: the time of the last decodable frame plus one frame.
double decodableVideoSeconds(const QString& path);

// Key-frame times of the video stream, from the packets.
std::vector<double> keyFrameTimes(const QString& path);

// The `index`-th audio stream decoded and mixed to mono floats; `sampleRate` receives its rate.
std::vector<float> decodeAudio(const QString& path, int index, int* sampleRate = nullptr);

// Root mean square of samples[from, to).
double rms(const std::vector<float>& samples, size_t from, size_t to);

// Whether the file holds a movie fragment box ("moof") at its top level.
bool isFragmented(const QString& path);

} // namespace tavelo::test
