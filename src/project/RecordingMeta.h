#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavelo {

// One sampled pointer position. `t` is seconds from the start of "screen.mov"; `x` and `y` are
// normalised to the captured area (0…1, origin top left; outside when the pointer was outside).
struct CursorSample {
    double t = 0;
    double x = 0;
    double y = 0;

    bool operator==(const CursorSample&) const = default;
};

// One left click, with the same fields as a cursor sample.
struct ClickEvent {
    double t = 0;
    double x = 0;
    double y = 0;

    bool operator==(const ClickEvent&) const = default;
};

// What the recorder knows about a recording; stored as "meta.json".
struct RecordingMeta {
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double scale = 1; // pixels per point of the captured content
    double duration = 0; // seconds of "screen.mov"
    std::vector<CursorSample> cursor;
    std::vector<ClickEvent> clicks;
    bool hasCamera = false;
    double cameraOffset = 0; // camera start minus screen start, seconds
    QDateTime createdAt; // when "meta.json" was written; orders the library
    std::optional<bool> hasSystemAudio;
    std::optional<QString> sourceURL;
    std::optional<QString> goal;
    // The desktop drew the pointer into the picture and gave no pointer data (wlroots): `cursor`
    // is empty, and the editor's pointer effects have nothing to work on. Written only when true.
    bool cursorInPicture = false;
    // False when "meta.json" was read for the library only: `cursor` and `clicks` are then empty
    // although the file holds them. Such a value is never written back (encoding refuses it).
    bool samplesRead = true;

    bool operator==(const RecordingMeta&) const = default;
};

// The bytes of "meta.json" (compact UTF-8). Fails, with a reason in `error`, when a number is
// not finite, `createdAt` is not a valid time, or the samples were not read (`samplesRead`).
std::optional<QByteArray> encodeRecordingMeta(const RecordingMeta& meta, QString* error = nullptr);

// Decodes "meta.json". Fails when the bytes are not a JSON object, a required key is missing or
// null, a value has the wrong JSON type (booleans are not numbers, 29.97 is not an integer) or a
// number is not finite.
std::optional<RecordingMeta> decodeRecordingMeta(const QByteArray& bytes, QString* error = nullptr);

// Decodes "meta.json" for the library: every field but the pointer samples and clicks, whose lists
// are stepped over unread (an hour's recording holds tens of megabytes of them), reading the file
// `chunkSize` bytes at a time. The result has `samplesRead` false. Fails as decodeRecordingMeta
// does for the fields it reads, and when "cursor" or "clicks" is missing or not a list; the
// samples themselves are checked when the project is read in full.
std::optional<RecordingMeta> decodeRecordingMetaSummary(
    QIODevice& device, QString* error = nullptr, qsizetype chunkSize = 256 * 1024);
std::optional<RecordingMeta> decodeRecordingMetaSummary(const QByteArray& bytes, QString* error = nullptr);

// Seconds since 2001-01-01 00:00:00 UTC, the stored form of a date.
double referenceSeconds(const QDateTime& time);
// The inverse; an invalid QDateTime when the number is not finite or beyond any usable date.
QDateTime dateFromReferenceSeconds(double seconds);

} // namespace tavelo
