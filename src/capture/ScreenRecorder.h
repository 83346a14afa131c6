#pragma once

#include "capture/CaptureSource.h"

#include <QCoro/QCoroTask>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tavelo {

class FrameSource;

// Records one take of the screen (from X11 grabs by default: the main display, an area of it, or
// one window through XComposite, so covered windows record too; or from another FrameSource) with the
// computer's sound and a microphone from PulseAudio into a fragmented H.264 QuickTime movie. The pointer is
// not drawn. A new recorder is made for every take.
//
// Capture runs on the thread "quillboard.screen", encoding on "quillboard.encoder", sound on
// PulseAudio's threads; start() and stop() only wait (through the shared Clock) on the caller's
// thread.
class ScreenRecorder {
public:
    static constexpr double kFrameRate = 60;

    // Free bytes for an ordinary user on the file system that holds `path`; none when it can't be
    // told. The default asks the system (statvfs).
    using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const QString& path)>;
    static std::optional<std::uint64_t> systemFreeSpace(const QString& path);
    // What the take leaves free on its disk, so that when it stops for want of room "meta.json"
    // (about 10 KB per second of pointer samples) and the movie's last fragment and index can
    // still be written: 32 MB and 16 KB per second recorded. The take stops once less is free.
    static std::uint64_t diskReserve(double recordedSeconds);
    static QString diskFullMessage();
    // The same want of room before the first picture: nothing was recorded.
    static QString diskFullAtStartMessage();

    // `displayName` picks the X server; empty means $DISPLAY.
    explicit ScreenRecorder(QString displayName = {}, FreeSpaceProbe freeSpace = {});
    explicit ScreenRecorder(std::unique_ptr<FrameSource> frames, FreeSpaceProbe freeSpace = {});
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Returns once the first frame has been captured. Throws RecordingError: noDisplay (no X
    // server, or an area under 40 points on the display), failed (window gone, sound source
    // missing, the movie can't be written, or no frame within about 3 s).
    // `microphone` is a PulseAudio source name; the tracks are the computer's sound first (when
    // asked for), the microphone last.
    QCoro::Task<void> start(
        QString path, CaptureSource source, std::optional<QString> microphone, bool systemAudio);
    // Ends capture and waits until the movie is finished (bounded). Never throws; does nothing
    // before start.
    QCoro::Task<void> stop();

    // Set during start, fixed afterwards.
    QRectF captureFrame() const;
    std::optional<std::uint32_t> windowId() const;
    int pixelWidth() const;
    int pixelHeight() const;
    // X11 coordinates are pixels.
    double scale() const { return 1.0; }

    // Host time (hostTime()) of the movie's first frame; 0 before.
    double hostStart() const;
    // Latest microphone level 0…1.
    float level() const;
    // Why the take ended by itself (display gone, window closed, disk almost full); empty while
    // fine. A start on a disk that is already almost full is refused with diskFullAtStartMessage().
    QString failure() const;
    // The desktop stopped sharing what the take records: capture ended as a stop ends it, with
    // nothing lost and no failure.
    bool sourceEnded() const;
    bool isFinished() const;
    // What the user should hear of a take that went on without something: a sound source that
    // stopped ("The microphone stopped at 2:31; the rest of the recording has no voice.").
    std::vector<QString> warnings() const;
    // A moment of the take as "2:31" (or "1:02:31" past an hour).
    static QString takeClock(double seconds);

    struct Statistics {
        int framesCaptured = 0; // handed to the encoder
        int framesDropped = 0; // ticks missed by capture plus frames the encoder could not take
        int encoderDrops = 0; // of which the encoder could not take
        double seconds = 0; // from the first frame to the end of capture
    };
    Statistics statistics() const;

    // RMS of 16-bit samples × 7, at most 1.
    static float levelOf(const std::int16_t* samples, std::size_t count);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace tavelo
