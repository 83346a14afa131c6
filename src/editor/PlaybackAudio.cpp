#include "editor/PlaybackAudio.h"

#include "media/MediaReader.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavelo {

namespace {

constexpr int kChannels = MediaReader::kAudioChannels;
constexpr int kRate = MediaReader::kAudioRate;
constexpr int kChunkFrames = 1024;
// Decoded ahead of the output: plenty against a busy machine, little to throw away at a seek.
constexpr std::size_t kBufferedSamples = std::size_t(kRate) * kChannels / 2;
// Buffered before the output starts, so that it does not begin with a gap.
constexpr std::size_t kPrimedSamples = std::size_t(kRate) * kChannels / 10;
// The output's own buffer: short, so that the clock it gives follows the sound closely.
constexpr int kOutputBufferBytes = kRate / 10 * kChannels * int(sizeof(float));

QAudioFormat outputFormat()
{
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(kChannels);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

} // namespace

// What the output pulls the sound from.
class PlaybackAudio::Feed : public QIODevice {
public:
    explicit Feed(PlaybackAudio& audio)
        : audio_(audio)
    {
    }
    qint64 bytesAvailable() const override { return kOutputBufferBytes + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 bytes) override { return audio_.read(data, bytes); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    PlaybackAudio& audio_;
};

bool PlaybackAudio::outputAvailable()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    return !device.isNull() && device.isFormatSupported(outputFormat());
}

PlaybackAudio::PlaybackAudio(
    std::shared_ptr<const BuiltComposition> built, double start, std::function<void()> primed)
    : primed_(std::move(primed))
{
    const auto position = std::int64_t(std::llround(std::max(0.0, start) * kRate));
    worker_.post([this, built = std::move(built), position] { decode(built, position); });
}

PlaybackAudio::~PlaybackAudio()
{
    if (sink_) sink_->stop();
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
}

bool PlaybackAudio::startOutput()
{
    sink_ = new QAudioSink(QMediaDevices::defaultAudioOutput(), outputFormat(), this);
    sink_->setBufferSize(kOutputBufferBytes);
    feed_ = std::make_unique<Feed>(*this);
    feed_->open(QIODevice::ReadOnly);
    sink_->start(feed_.get());
    return sink_->error() == QAudio::NoError;
}

std::optional<double> PlaybackAudio::played() const
{
    if (!sink_) return std::nullopt;
    // An underrun is a gap in the sound, not the end of the output: its clock goes on.
    const QAudio::Error error = sink_->error();
    if (error == QAudio::OpenError || error == QAudio::FatalError) return std::nullopt;
    return double(sink_->processedUSecs()) / 1e6;
}

std::int64_t PlaybackAudio::framesPlayed() const
{
    std::lock_guard guard(lock_);
    return framesPlayed_;
}

float PlaybackAudio::peak() const
{
    std::lock_guard guard(lock_);
    return peak_;
}

void PlaybackAudio::decode(std::shared_ptr<const BuiltComposition> built, std::int64_t position)
{
    MediaReader reader(*built, MediaReader::Access::sequential);
    std::vector<float> chunk(std::size_t(kChunkFrames) * kChannels);
    for (;;) {
        {
            std::unique_lock guard(lock_);
            changed_.wait(guard, [&] { return stopping_ || buffer_.size() < kBufferedSamples; });
            if (stopping_) return;
        }
        reader.readAudio(position, kChunkFrames, chunk.data());
        position += kChunkFrames;
        bool nowPrimed = false;
        {
            std::lock_guard guard(lock_);
            buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
            if (!signalledPrimed_ && buffer_.size() >= kPrimedSamples) {
                signalledPrimed_ = true;
                nowPrimed = true;
            }
        }
        if (nowPrimed)
            QMetaObject::invokeMethod(
                this, [this] { primed_(); }, Qt::QueuedConnection);
    }
}

qint64 PlaybackAudio::read(char* data, qint64 bytes)
{
    const auto samples = std::size_t(bytes / qint64(sizeof(float))) / kChannels * kChannels;
    auto* out = reinterpret_cast<float*>(data);
    std::size_t taken = 0;
    {
        std::lock_guard guard(lock_);
        taken = std::min(samples, buffer_.size());
        std::copy_n(buffer_.begin(), taken, out);
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(taken));
        for (std::size_t i = 0; i < taken; ++i)
            peak_ = std::max(peak_, std::abs(out[i]));
        framesPlayed_ += std::int64_t(taken / kChannels);
    }
    changed_.notify_all();
    // When the decoder falls behind, silence keeps the output (and with it the clock) going.
    std::fill(out + taken, out + samples, 0.0f);
    return qint64(samples * sizeof(float));
}

} // namespace tavelo
