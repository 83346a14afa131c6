#include "voice/FliteSpeech.h"

#include "voice/SpeechSynthesizer.h"

#include <flite/flite.h>

#include <QHash>

#include <stdexcept>

// The voices' registration functions; flite installs no header for them.
extern "C" {
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_slt(const char* voxdir);
cst_voice* register_cmu_us_awb(const char* voxdir);
cst_voice* register_cmu_us_kal16(const char* voxdir);
}

namespace tavelo {

namespace {

const QString kPrefix = QStringLiteral("flite/");

struct Registered {
    const char* name;
    cst_voice* (*registerVoice)(const char*);
};

// The clearest voices first: rms and slt were understood best when played back through a
// recogniser, awb (a Scottish speaker) and kal16 (a diphone voice) a little less well.
constexpr Registered kRegistry[] {
    { "cmu_us_rms", register_cmu_us_rms },
    { "cmu_us_slt", register_cmu_us_slt },
    { "cmu_us_awb", register_cmu_us_awb },
    { "cmu_us_kal16", register_cmu_us_kal16 },
};

// Touched only on the speech worker.
QHash<QString, cst_voice*> loaded;

cst_voice* voiceInJob(const QString& name)
{
    if (cst_voice* voice = loaded.value(name)) return voice;
    for (const Registered& entry : kRegistry) {
        if (name != QLatin1String(entry.name)) continue;
        if (loaded.isEmpty()) flite_init();
        cst_voice* voice = entry.registerVoice(nullptr);
        if (!voice) throw std::runtime_error("The speech synthesiser could not load its voice.");
        loaded.insert(name, voice);
        return voice;
    }
    throw std::invalid_argument("There is no flite voice called " + name.toStdString() + '.');
}

struct Streaming {
    const std::function<bool()>* stopped;
    bool cut = false;
};

int onChunk(const cst_wave*, int, int, int, cst_audio_streaming_info* info)
{
    auto* streaming = static_cast<Streaming*>(info->userdata);
    if (streaming->stopped && *streaming->stopped && (*streaming->stopped)()) {
        streaming->cut = true;
        return CST_AUDIO_STREAM_STOP;
    }
    return CST_AUDIO_STREAM_CONT;
}

} // namespace

const QList<SystemVoice>& FliteSpeech::voices()
{
    static const QList<SystemVoice> list = [] {
        QList<SystemVoice> made;
        for (const Registered& entry : kRegistry) {
            const QString name = QString::fromLatin1(entry.name);
            // "cmu_us_kal16" is shown as "Flite KAL".
            QString shortName = name.mid(7).toUpper();
            if (shortName.endsWith(QLatin1String("16"))) shortName.chop(2);
            made.append({ kPrefix + name, QStringLiteral("Flite ") + shortName, QStringLiteral("en-us"),
                QStringLiteral("English") });
        }
        return made;
    }();
    return list;
}

QString FliteSpeech::voiceName(const QString& identifier)
{
    for (const SystemVoice& voice : voices()) {
        if (voice.identifier == identifier) return identifier.mid(kPrefix.size());
    }
    return {};
}

SpeechSamples FliteSpeech::speakInJob(
    const QString& text, const QString& name, float durationStretch, const std::function<bool()>& stopped)
{
    cst_voice* voice = voiceInJob(name);
    SpeechSamples speech { 16000, {} };
    // flite answers an empty text with a short silence; a line with nothing to say has no sound.
    if (text.trimmed().isEmpty()) return speech;
    if (stopped && stopped()) throw SpeechStopped();

    // The voice's features persist between calls, so each call sets everything it relies on.
    feat_set_float(voice->features, "duration_stretch", durationStretch);
    Streaming streaming { &stopped };
    cst_audio_streaming_info* info = new_audio_streaming_info();
    info->asc = onChunk;
    info->userdata = &streaming;
    // The feature owns the streaming info from here and deletes it when removed.
    feat_set(voice->features, "streaming_info", audio_streaming_info_val(info));
    const QByteArray utf8 = text.toUtf8();
    cst_wave* wave = flite_text_to_wave(utf8.constData(), voice);
    feat_remove(voice->features, "streaming_info");

    if (streaming.cut) {
        if (wave) delete_wave(wave);
        throw SpeechStopped();
    }
    if (!wave) throw std::runtime_error("The speech synthesiser could not speak the line.");
    speech.sampleRate = wave->sample_rate;
    if (wave->samples && wave->num_samples > 0)
        speech.samples.assign(wave->samples, wave->samples + wave->num_samples);
    delete_wave(wave);
    return speech;
}

} // namespace tavelo
