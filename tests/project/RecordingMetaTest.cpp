/*
 * Drives the recording metadata codec through JSON text held in memory, from struct to bytes and
 * back. Encoding cases start from sampleMeta and change a field; most decoding cases start from
 * fileWith, which swaps one raw value in a valid file, so a refusal points at that value. Both
 * helpers build a fresh result per call, so the tests share no state and need no order.
 */
#include "project/RecordingMeta.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

using namespace tavelo;

namespace {

// sourceURL, goal and cursorInPicture stay at their defaults, and the key count of ten in a later
// test depends on that. 1.0 / 3.0 needs 16 significant digits to read back as the same double, and
// -0.1 and 1.2 lie outside 0...1, so the codec must neither shorten nor clamp numbers.
RecordingMeta sampleMeta()
{
    RecordingMeta meta;
    meta.pixelWidth = 3024;
    meta.pixelHeight = 1964;
    meta.scale = 2;
    meta.duration = 12.345678901234;
    meta.cursor = { { 0, 0.5, 0.5 }, { 0.008, 0.51, 0.49 }, { 1.0 / 3.0, -0.1, 1.2 } };
    meta.clicks = { { 3.0, 0.2, 0.2 }, { 4.0, 0.8, 0.8 } };
    meta.hasCamera = true;
    meta.cameraOffset = 0.137;
    meta.createdAt = QDateTime::fromMSecsSinceEpoch(1781234567891, Qt::UTC);
    meta.hasSystemAudio = false;
    return meta;
}

// A valid file with every key, as text, so cases can swap one value for another.
QByteArray fileWith(const char* key, const char* value)
{
    // A null key gives the file unchanged. A key it has gets a new value, and one it lacks, such
    // as goal, is appended as the last entry.
    QJsonObject object = QJsonDocument::fromJson(
        R"({"pixelWidth":1920,"pixelHeight":1080,"scale":1.0,"duration":10.5,
            "cursor":[{"t":0,"x":0.5,"y":0.5}],"clicks":[{"t":1,"x":0.1,"y":0.9}],
            "hasCamera":false,"cameraOffset":0,"createdAt":800000000.25,"hasSystemAudio":true})")
                             .object();
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (!key) return text;
    // Put the raw value in place by text so numbers like 29.97 reach the parser as written.
    const QByteArray marker = QByteArray("\"") + key + "\":";
    // Compact output puts no space between key and colon, which the marker needs to match. The
    // search ignores nesting, so a key like t would hit the first one inside clicks.
    const qsizetype at = text.indexOf(marker);
    if (at < 0) return text.chopped(1) + "," + marker + value + "}";
    qsizetype end = at + marker.size();
    // The old value ends at the first comma or closing bracket at depth 0; the commas within a
    // click sit at depth 2 and are passed over. Strings are not recognised, so the base file must
    // not gain string values that hold commas or brackets.
    int depth = 0;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) break;
    }
    return text.left(at + marker.size()) + value + text.mid(end);
}

} // namespace

TEST(RecordingMeta, RoundTripIsEqual)
{
    for (RecordingMeta meta : { sampleMeta(),
             [] {
                 RecordingMeta m = sampleMeta();
                 m.hasSystemAudio.reset();
                 m.sourceURL = QStringLiteral("https://example.com/ünïcode?q=\"x\"");
                 m.goal = QStringLiteral("Sign up\nand say hello 👋");
                 return m;
             }(),
             [] {
                 RecordingMeta m = sampleMeta();
                 m.cursor.clear();
                 m.cursorInPicture = true;
                 return m;
             }() }) {
        QString error;
        const auto bytes = encodeRecordingMeta(meta, &error);
        ASSERT_TRUE(bytes) << error.toStdString();
        // The goal in the second sample holds a line break, so it has to be written as an escape
        // and not as a raw byte.
        EXPECT_FALSE(bytes->contains('\n')) << "compact, one line";
        const auto decoded = decodeRecordingMeta(*bytes, &error);
        ASSERT_TRUE(decoded) << error.toStdString();
        EXPECT_EQ(*decoded, meta);
    }
}

TEST(RecordingMeta, OptionalFieldsWithoutValueAreLeftOut)
{
    const auto bytes = encodeRecordingMeta(sampleMeta());
    ASSERT_TRUE(bytes);
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    // Nine required keys plus hasSystemAudio, which is false but has a value and so is written. An
    // unset cursorInPicture must add no key, or the count would be 11.
    EXPECT_EQ(object.size(), 10);
    EXPECT_TRUE(object.contains("hasSystemAudio"));
    EXPECT_FALSE(object.contains("sourceURL"));
    EXPECT_FALSE(object.contains("goal"));
    EXPECT_FALSE(bytes->contains("null"));
}

// A take whose desktop drew the pointer into the picture says so; files of takes with pointer data,
// and files written before the key existed, read as pointer data.
TEST(RecordingMeta, NotesAPointerDrawnIntoThePicture)
{
    const struct {
        const char* name;
        QByteArray file;
        std::optional<bool> inPicture; // none: refused
    } cases[] = {
        { "older file", fileWith(nullptr, nullptr), false },
        { "drawn into the picture", fileWith("cursorInPicture", "true"), true },
        { "pointer data", fileWith("cursorInPicture", "false"), false },
        { "null", fileWith("cursorInPicture", "null"), false },
        { "a number", fileWith("cursorInPicture", "1"), std::nullopt },
    };
    // Both decoders must judge a file alike. Null reads as if the key were absent, giving false,
    // while 1 is refused instead of being taken as true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto meta = decodeRecordingMeta(c.file);
        ASSERT_EQ(meta.has_value(), c.inPicture.has_value());
        if (meta) {
            EXPECT_EQ(meta->cursorInPicture, *c.inPicture);
        }
        const auto summary = decodeRecordingMetaSummary(c.file);
        ASSERT_EQ(summary.has_value(), c.inPicture.has_value());
        if (summary) {
            EXPECT_EQ(summary->cursorInPicture, *c.inPicture);
        }
    }
    RecordingMeta meta = sampleMeta();
    meta.cursorInPicture = true;
    const auto bytes = encodeRecordingMeta(meta);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(QJsonDocument::fromJson(*bytes).object().value("cursorInPicture"), QJsonValue(true));
}

TEST(RecordingMeta, DatesAreSecondsSince2001)
{
    RecordingMeta meta = sampleMeta();
    meta.createdAt = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 500), Qt::UTC);
    const auto bytes = encodeRecordingMeta(meta);
    ASSERT_TRUE(bytes);
    // One day is 86400 s, plus 1 s and 500 ms: the half second has to survive as a fraction.
    EXPECT_DOUBLE_EQ(QJsonDocument::fromJson(*bytes).object().value("createdAt").toDouble(), 86401.5);

    const auto whole = decodeRecordingMeta(fileWith("createdAt", "86400"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->createdAt, QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
}

TEST(RecordingMeta, ReadsAnyKeyOrderExtraKeysAndWholeDoubles)
{
    const QByteArray text = R"({"extra":{"nested":[1,2,{"x":null}]},"createdAt":0,"cameraOffset":1,
        "hasCamera":true,"clicks":[],"cursor":[{"y":1,"x":0,"t":2}],"duration":22,"scale":2,
        "pixelHeight":1080,"pixelWidth":1920.0,"goal":null})";
    QString error;
    const auto meta = decodeRecordingMeta(text, &error);
    ASSERT_TRUE(meta) << error.toStdString();
    EXPECT_EQ(meta->pixelWidth, 1920);
    EXPECT_EQ(meta->duration, 22.0);
    EXPECT_EQ(meta->scale, 2.0);
    EXPECT_EQ(meta->cameraOffset, 1.0);
    // Samples are read by key name: the file lists y, x, t as 1, 0, 2, and reading by position
    // would give { 1, 0, 2 }.
    EXPECT_EQ(meta->cursor, (std::vector<CursorSample> { { 2, 0, 1 } }));
    EXPECT_FALSE(meta->hasSystemAudio.has_value());
    EXPECT_FALSE(meta->goal.has_value()) << "null leaves an optional without value";
}

TEST(RecordingMeta, RefusesBadFiles)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The bad numbers differ in kind: 29.97 has a fraction where 1920.0 would pass,
    // 18446744073709551616 is 2^64, 1e300 is a finite double but fits no 64-bit integer, and 1e999
    // is beyond the double range itself.
    const Case cases[] = {
        { "empty", "" },
        { "truncated", fileWith(nullptr, nullptr).chopped(7) },
        { "array at top level", "[1,2,3]" },
        { "number at top level", "42" },
        { "missing required key", R"({"pixelWidth":1})" },
        { "null required key", fileWith("duration", "null") },
        { "boolean as number", fileWith("hasCamera", "1") },
        { "number as boolean", fileWith("scale", "true") },
        { "string as number", fileWith("duration", "\"10\"") },
        { "fraction as integer", fileWith("pixelWidth", "29.97") },
        { "integer beyond 64 bits", fileWith("pixelHeight", "18446744073709551616") },
        { "huge float as integer", fileWith("pixelHeight", "1e300") },
        { "overflowing number", fileWith("duration", "1e999") },
        { "NaN literal", fileWith("duration", "NaN") },
        { "cursor not an array", fileWith("cursor", "{}") },
        { "cursor sample without y", fileWith("cursor", R"([{"t":0,"x":0}])") },
        { "cursor sample not an object", fileWith("cursor", "[1]") },
        { "click with string t", fileWith("clicks", R"([{"t":"0","x":0,"y":0}])") },
        { "optional of wrong type", fileWith("hasSystemAudio", "\"yes\"") },
        { "createdAt beyond any date", fileWith("createdAt", "1e300") },
        { "invalid UTF-8", fileWith("goal", "\"\xff\xfe\"") },
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(decodeRecordingMeta(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    // Without this, a base file that is itself refused would make the fileWith cases above pass
    // for the wrong reason.
    ASSERT_TRUE(decodeRecordingMeta(fileWith(nullptr, nullptr))) << "the base file itself is valid";
}

TEST(RecordingMeta, EncodingFailsOnNonFiniteNumbers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no number for NaN or infinity, and an invalid QDateTime has no seconds to write, so
    // the encoder must refuse the whole struct, even when the bad value sits in a single cursor or
    // click entry.
    const std::function<void(RecordingMeta&)> spoilers[] = {
        [&](RecordingMeta& m) { m.duration = nan; },
        [&](RecordingMeta& m) { m.scale = inf; },
        [&](RecordingMeta& m) { m.cameraOffset = -inf; },
        [&](RecordingMeta& m) {
            m.cursor.push_back({ nan, 0, 0 });
        },
        [&](RecordingMeta& m) {
            m.clicks.push_back({ 0, 0, inf });
        },
        [&](RecordingMeta& m) { m.createdAt = QDateTime(); },
    };
    for (const auto& spoil : spoilers) {
        RecordingMeta meta = sampleMeta();
        spoil(meta);
        QString error;
        EXPECT_FALSE(encodeRecordingMeta(meta, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(RecordingMeta, DeeplyNestedUnknownValueDoesNotCrash)
{
    // The brackets balance and the key is unknown, so the depth of 200000 is the one reason to
    // refuse. Skipping unknown keys therefore still has to limit nesting.
    QByteArray text = fileWith(nullptr, nullptr).chopped(1) + ",\"deep\":";
    text += QByteArray(200000, '[');
    text += QByteArray(200000, ']');
    text += "}";
    // Refused as damaged, without overflowing the stack.
    QString error;
    EXPECT_FALSE(decodeRecordingMeta(text, &error));
    EXPECT_FALSE(error.isEmpty());
}
