#include "autodemo/VoicePreviewPlayer.h"

#include "media/AudioDecoder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <vector>

namespace tavelo {

namespace {

// A preview is one sentence; a file that decodes on and on is cut here.
constexpr std::int64_t kLongestPreviewFrames = std::int64_t(AudioPreviewPlayer::kPreviewRate) * 60;

} // namespace

AudioPreviewPlayer::AudioPreviewPlayer(QObject* parent)
    : QObject(parent)
{
}

AudioPreviewPlayer::~AudioPreviewPlayer()
{
    stop();
}

std::optional<std::vector<float>> AudioPreviewPlayer::decodeFile(const QString& path, QString* error)
{
    AudioDecoder decoder(kPreviewRate, 1);
    QString reason;
    if (!decoder.open(path, 0, &reason)) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("The recorded voice could not be opened.") : reason;
        return std::nullopt;
    }
    constexpr int chunk = 4096;
    std::vector<float> samples;
    std::int64_t position = 0;
    while (!decoder.exhausted() && position < kLongestPreviewFrames) {
        samples.resize(std::size_t(position + chunk));
        decoder.read(position, chunk, samples.data() + position);
        position += chunk;
    }
    // The last read runs on past the end in silence.
    while (!samples.empty() && samples.back() == 0.0f)
        samples.pop_back();
    return samples;
}

std::optional<QString> AudioPreviewPlayer::playFile(const QString& path)
{
    stop();
    QString error;
    const std::optional<std::vector<float>> samples = decodeFile(path, &error);
    if (!samples) return error;
    const QByteArray pcm(
        reinterpret_cast<const char*>(samples->data()), qsizetype(samples->size() * sizeof(float)));
    return start(pcm, kPreviewRate, true);
}

std::optional<QString> AudioPreviewPlayer::playSamples(const SpeechSamples& speech)
{
    stop();
    const QByteArray pcm(reinterpret_cast<const char*>(speech.samples.data()),
        qsizetype(speech.samples.size() * sizeof(std::int16_t)));
    return start(pcm, speech.sampleRate, false);
}

void AudioPreviewPlayer::stop()
{
    if (sink_) {
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
    delete buffer_;
    buffer_ = nullptr;
}

std::optional<QString> AudioPreviewPlayer::start(const QByteArray& pcm, int sampleRate, bool floatSamples)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return QStringLiteral("There is no sound output.");
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(floatSamples ? QAudioFormat::Float : QAudioFormat::Int16);
    buffer_ = new QBuffer(this);
    buffer_->setData(pcm);
    buffer_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(device, format, this);
    sink_->start(buffer_);
    if (sink_->error() != QAudio::NoError) {
        stop();
        return QStringLiteral("The sound output could not be opened.");
    }
    return std::nullopt;
}

} // namespace tavelo
