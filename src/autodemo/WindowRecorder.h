#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>

namespace tavelo {

// Films one window, without sound, into a movie: the window take's recorder. A new one is made
// for every take. The capture engine's ScreenRecorder is the real one; tests use fakes.
class WindowRecorder {
public:
    virtual ~WindowRecorder() = default;

    // Returns once the recording has begun (hostStart() is then set); throws the capture's error
    // (a RecordingError) when it cannot start.
    virtual QCoro::Task<void> start(QString moviePath, std::uint32_t window) = 0;
    // Returns once the movie file is complete; never throws; nothing happens before start.
    virtual QCoro::Task<void> stop() = 0;

    // The host-clock time of the movie's first frame (0 before the start); safe from any thread.
    virtual double hostStart() const = 0;
    // The recorded frame, known once stopped.
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
    virtual double scale() const = 0;
};

} // namespace tavelo
