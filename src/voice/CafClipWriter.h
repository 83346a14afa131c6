#pragma once

#include <QString>

#include <cstdint>
#include <span>

namespace tavelo {

// Writes one narration clip, mono linear PCM in a Core Audio Format file, with FFmpeg's "caf"
// muxer. The destination is replaced. A file that cannot be made or written throws
// std::runtime_error with the reason; what was written may stay.
class CafClipWriter {
public:
    static void writeInt16(const QString& path, int sampleRate, std::span<const std::int16_t> samples);
    static void writeFloat(const QString& path, int sampleRate, std::span<const float> samples);
};

} // namespace tavelo
