#pragma once

#include <QString>

#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace tavelo {

// A weights file that cannot be used as Kokoro-82M: a tensor missing, of the wrong shape or type,
// or a file that is no safetensors file. Its message names the file and what is wrong; the caller
// deletes the file rather than use any of it.
class KokoroWeightsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Kokoro-82M network on the CPU (ggml): phoneme ids and a voice's style row in, 24 kHz mono
// float samples out. Built once from the bf16 (or f16/f32) safetensors weights; one synthesis at a
// time (the speech worker thread's).
class KokoroNetwork {
public:
    static constexpr int kMaxPhonemeTokens = 510;
    static constexpr int kStyleSize = 256;

    struct Speech {
        std::vector<float> samples; // 24 kHz mono
        std::vector<int> durations; // frames per token, the pads at both ends included
        int threads = 1; // computed on
    };

    enum class ThreadUse {
        Fixed, // always `threads`
        UpToIdle, // before each line, threadsForIdleProcessors(threads)
    };

    // Throws KokoroWeightsError for an unusable file, std::runtime_error for anything else.
    KokoroNetwork(const QString& weightsPath, int threads, ThreadUse use = ThreadUse::UpToIdle);
    ~KokoroNetwork();
    KokoroNetwork(const KokoroNetwork&) = delete;
    KokoroNetwork& operator=(const KokoroNetwork&) = delete;

    // `phonemeIds` are Kokoro vocabulary ids without the pads (id 0) that the network adds at both
    // ends; `style` is the voice's row for that many phonemes (kStyleSize floats). More than
    // kMaxPhonemeTokens ids, or none, throws std::invalid_argument.
    Speech synthesize(std::span<const int> phonemeIds, std::span<const float> style, float speed = 1.0f);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tavelo
