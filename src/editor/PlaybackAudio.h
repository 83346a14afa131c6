#pragma once

#include "core/JobQueue.h"
#include "media/BuiltComposition.h"

#include <QIODevice>
#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAudioSink;

namespace tavelo {

// The player's sound for one run: a worker decodes the mixed audio tracks from the run's start
// into a short buffer, and the system's audio output plays it. What the output has played is the
// run's clock. Made on the GUI thread; the output pulls from the buffer on the GUI thread too.
class PlaybackAudio : public QObject {
    Q_OBJECT

public:
    // Whether the system has an audio output to play through.
    static bool outputAvailable();

    // Starts decoding at `start` output seconds; `primed` runs on the GUI thread once enough sound
    // is buffered to start the output without a gap.
    PlaybackAudio(std::shared_ptr<const BuiltComposition> built, double start, std::function<void()> primed);
    ~PlaybackAudio() override;

    // Starts the output; false when it cannot be opened.
    bool startOutput();
    // Output seconds played since startOutput(); none when the output failed.
    std::optional<double> played() const;

    std::int64_t framesPlayed() const;
    float peak() const;

private:
    class Feed;

    void decode(std::shared_ptr<const BuiltComposition> built, std::int64_t position);
    qint64 read(char* data, qint64 bytes);

    std::function<void()> primed_;
    QAudioSink* sink_ = nullptr; // a child of this object
    std::unique_ptr<Feed> feed_;

    // Guards everything below it.
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<float> buffer_; // interleaved stereo at 48 kHz
    bool stopping_ = false;
    bool signalledPrimed_ = false;
    std::int64_t framesPlayed_ = 0;
    float peak_ = 0;

    // Last, so that it ends (after the decoding saw `stopping_`) before anything it uses goes.
    JobQueue worker_ { "quillboard.sound" };
};

} // namespace tavelo
