/*
 * Feeds a sound file to pocketsphinx in chunks and gathers the words it hears with their times.
 * recognise() sets up the decoder, converts each chunk to 16-bit samples and watches for the end
 * of speech. There it closes the utterance, lets collectWords() append its words and opens the
 * next. One decoder serves the whole file, because its frame count is what the word times are made
 * from.
 */
#include "media/Transcriber.h"

#include "media/AudioDecoder.h"
#include "media/TranscriptionError.h"

#include <QFileInfo>

#include <pocketsphinx.h>

#include <cmath>
#include <memory>

namespace tavelo {

namespace {

constexpr int kRate = 16000;
// Samples per read: 2048 at 16 kHz is 0.128 s, which is also how finely pauses are noticed.
constexpr int kChunk = 2048;
// pocketsphinx counts 100 frames per second.
constexpr double kFrameSeconds = 0.01;

// The directory macro must be a string literal, since it is joined to the text at compile time.
QString modelPath(const char* name)
{
    return QStringLiteral(TAVELO_POCKETSPHINX_MODEL_DIR "/en-us/") + QLatin1String(name);
}

struct DecoderFreer {
    void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
struct ConfigFreer {
    void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};

// Silence, breaths and noises are tokens in angle or square brackets (or "++…++"), not words.
bool isFiller(const QString& word)
{
    return word.isEmpty() || word.startsWith(u'<') || word.startsWith(u'[')
        || word.startsWith(QLatin1String("++"));
}

void collectWords(ps_decoder_t* decoder, std::vector<RecognisedWord>& words)
{
    // ps_seg_next() frees the iterator when it reaches the end, so leaving this loop early would
    // leak it.
    for (ps_seg_t* segment = ps_seg_iter(decoder); segment; segment = ps_seg_next(segment)) {
        QString text = QString::fromUtf8(ps_seg_word(segment));
        const int alternate = text.indexOf(u'(');
        // "read(2)" becomes "read". A bracket at index 0 is left, as cutting there would empty the
        // text.
        if (alternate > 0) text.truncate(alternate);
        if (isFiller(text)) continue;
        int first = 0;
        int last = 0;
        // Both frames belong to the word, hence the + 1 below: frames 120 to 149 give a start of
        // 1.2 s and a duration of 0.3 s.
        ps_seg_frames(segment, &first, &last);
        // Frames count from the decoder's first sound, across utterances: no offset per utterance.
        words.push_back(RecognisedWord { text, first * kFrameSeconds, (last - first + 1) * kFrameSeconds });
    }
}

} // namespace

bool Transcriber::isAvailable()
{
    return QFileInfo(modelPath("en-us")).isDir() && QFileInfo::exists(modelPath("en-us.lm.bin"))
        && QFileInfo::exists(modelPath("cmudict-en-us.dict"));
}

std::vector<RecognisedWord> Transcriber::recognise(const QString& soundPath)
{
    if (!isAvailable()) throw TranscriptionError::unavailable();
    const QByteArray hmm = modelPath("en-us").toUtf8();
    const QByteArray lm = modelPath("en-us.lm.bin").toUtf8();
    const QByteArray dict = modelPath("cmudict-en-us.dict").toUtf8();
    std::unique_ptr<cmd_ln_t, ConfigFreer> config(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm",
        hmm.constData(), "-lm", lm.constData(), "-dict", dict.constData(), "-logfn", "/dev/null", nullptr));
    if (!config) throw TranscriptionError::unavailable();
    // Declared after the configuration, so it is freed first.
    std::unique_ptr<ps_decoder_t, DecoderFreer> decoder(ps_init(config.get()));
    if (!decoder) throw TranscriptionError::unavailable();

    AudioDecoder sound(kRate, 1);
    QString error;
    if (!sound.open(soundPath, -1, &error)) throw TranscriptionError::failed(error);

    std::vector<RecognisedWord> words;
    std::vector<float> samples(kChunk);
    std::vector<std::int16_t> pcm(kChunk);
    ps_start_utt(decoder.get());
    bool speaking = false;
    for (std::int64_t position = 0; !sound.exhausted(); position += kChunk) {
        sound.read(position, kChunk, samples.data());
        // Clamped before scaling, because a sample of 1.2 would become 39320, more than 16 bits
        // hold.
        for (int i = 0; i < kChunk; ++i)
            pcm[size_t(i)] = std::int16_t(std::lround(std::clamp(samples[size_t(i)], -1.0f, 1.0f) * 32767));
        // The two flags ask for the search to run now and say that this is not the whole
        // utterance.
        ps_process_raw(decoder.get(), pcm.data(), pcm.size(), FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(decoder.get());
        // Remembers that speech was heard, so that silence before the first word does not end the
        // utterance.
        if (inSpeech) speaking = true;
        if (speaking && !inSpeech) {
            // A pause ends the utterance: its words are final and the search starts afresh.
            ps_end_utt(decoder.get());
            collectWords(decoder.get(), words);
            ps_start_utt(decoder.get());
            speaking = false;
        }
    }
    // The sound can end in the middle of speech, so the open utterance is closed and collected
    // too.
    ps_end_utt(decoder.get());
    collectWords(decoder.get(), words);
    return words;
}

} // namespace tavelo
