#pragma once

#include <QColor>
#include <QSize>
#include <QString>

#include <atomic>
#include <thread>

namespace tavelo::test {

// A stand-in for a V4L2 camera that, like one, streams to a single reader at a time: a Unix
// socket serving a 30 frames/s YUV4MPEG stream of one flat colour (kWidth × kHeight unless a size
// is given), read by FFmpeg as
// inputFormat() with the device id url(). While a reader is connected, every other connection is
// refused at once, so a second reader's open fails as it would on a busy camera.
class ExclusiveCamera {
public:
    ExclusiveCamera(const QString& socketPath, QColor colour, QSize size = QSize(kWidth, kHeight));
    ~ExclusiveCamera();
    ExclusiveCamera(const ExclusiveCamera&) = delete;
    ExclusiveCamera& operator=(const ExclusiveCamera&) = delete;

    static QString inputFormat() { return QStringLiteral("yuv4mpegpipe"); }
    QString url() const { return QStringLiteral("unix:") + path_; }

    // Readers served so far, and connections refused because another reader held the camera.
    int served() const { return served_; }
    int refused() const { return refused_; }
    // Whether a reader is connected now.
    bool inUse() const { return inUse_; }

    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

private:
    void run();

    QString path_;
    QColor colour_;
    QSize size_;
    int listener_ = -1;
    int wakePipe_[2] = { -1, -1 };
    std::atomic<int> served_ { 0 };
    std::atomic<int> refused_ { 0 };
    std::atomic<bool> inUse_ { false };
    std::thread thread_;
};

} // namespace tavelo::test
