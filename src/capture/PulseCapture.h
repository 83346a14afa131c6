#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace tavelo {

// Records one PulseAudio source (also served by PipeWire's pulse server) as signed 16-bit
// samples. Chunks arrive on PulseAudio's own thread.
class PulseCapture {
public:
    // The monitor of the default sink: what the computer plays.
    static QString computerSound() { return QStringLiteral("@DEFAULT_MONITOR@"); }

    // Called with interleaved samples and the host time (hostTime()) at which the last of them was
    // captured.
    using Sink = std::function<void(const std::int16_t* samples, int frames, double endTime)>;
    // Called once, on PulseAudio's thread, when the source (or the sound server) goes away after
    // the recording started: a headset unplugged, the server restarted.
    using LostHandler = std::function<void()>;

    // What the source is to the user; messages name it so, never by its PulseAudio name.
    enum class Role { computerSound, microphone };

    PulseCapture();
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Connects and starts recording `source` (a source name); false with a user-facing reason
    // when the server or the source is not there.
    bool start(const QString& source, Role role, int channels, int sampleRate, Sink sink, QString* error,
        LostHandler lost = {});
    // Stops recording; no chunk arrives after it returns.
    void stop();

    // "the computer's sound", "the microphone", or "the microphone “USB headset”" once the
    // started source's description is known.
    QString spokenName() const;
    // The same with a capital first letter, to begin a sentence.
    static QString capitalised(const QString& text);

    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }

private:
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    void reportLost();
    void readDescription();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    Sink sink_;
    LostHandler lost_;
    Role role_ = Role::microphone;
    QString description_; // set during start
    std::atomic<bool> running_ { false }; // from a successful start until stop
    std::atomic<bool> lostReported_ { false };
    int channels_ = 0;
    int sampleRate_ = 0;
};

} // namespace tavelo
