#include "voice/TransferSpeed.h"

namespace tavelo {

void TransferSpeed::restart(double now, qint64 bytes)
{
    sampleTime_ = now;
    sampleBytes_ = bytes;
}

void TransferSpeed::record(double now, qint64 bytes)
{
    const double seconds = now - sampleTime_;
    if (seconds < kSampleInterval) return;
    const double instant = double(bytes - sampleBytes_) / seconds;
    speed_ = speed_ == 0 ? instant : 0.4 * instant + 0.6 * speed_;
    restart(now, bytes);
}

} // namespace tavelo
