#pragma once

#include <QtGlobal>

namespace tavelo {

// A download's smoothed speed. A new estimate is made only when at least 0.8 s have passed since
// the last sample: the first is the plain rate over that time, later ones take 40 % of the new rate
// and 60 % of the old. Times are seconds of the shared Clock's elapsed().
class TransferSpeed {
public:
    static constexpr double kSampleInterval = 0.8;

    // Starts sampling afresh from `bytes` at `now`, keeping the speed found so far.
    void restart(double now, qint64 bytes);
    void record(double now, qint64 bytes);
    // Bytes per second; 0 until the first estimate.
    double bytesPerSecond() const { return speed_; }

private:
    double sampleTime_ = 0;
    qint64 sampleBytes_ = 0;
    double speed_ = 0;
};

} // namespace tavelo
