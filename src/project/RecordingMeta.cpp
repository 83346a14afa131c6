#include "project/RecordingMeta.h"

#include "project/JsonFields.h"

#include <cmath>

namespace tavelo {

using namespace jsonfields;

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceMSecs = 978307200000LL;
// Beyond about three million years QDateTime's milliseconds would overflow; no file means that.
constexpr double kMaxReferenceSeconds = 1e14;

template <typename Point> Json writePoint(const Point& point)
{
    return Json { { "t", writeDouble(point.t, "t") }, { "x", writeDouble(point.x, "x") },
        { "y", writeDouble(point.y, "y") } };
}

template <typename Point> std::vector<Point> readPoints(const Json& value, const char* key)
{
    if (!value.is_array()) throw FieldError(std::string("\"") + key + "\" is not an array");
    std::vector<Point> points;
    points.reserve(value.size());
    for (const Json& item : value) {
        requireObject(item, key);
        points.push_back(Point { readDouble(required(item, "t"), "t"), readDouble(required(item, "x"), "x"),
            readDouble(required(item, "y"), "y") });
    }
    return points;
}

} // namespace

double referenceSeconds(const QDateTime& time)
{
    return static_cast<double>(time.toMSecsSinceEpoch() - kReferenceMSecs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) > kMaxReferenceSeconds) return {};
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceMSecs, Qt::UTC);
}

std::optional<QByteArray> encodeRecordingMeta(const RecordingMeta& meta, QString* error)
{
    try {
        if (!meta.createdAt.isValid()) throw FieldError("\"createdAt\" is not a valid time");
        // A summary holds no samples; writing it would erase the recording's pointer track.
        if (!meta.samplesRead) throw FieldError("\"cursor\" and \"clicks\" were not read");
        Json object {
            { "pixelWidth", meta.pixelWidth },
            { "pixelHeight", meta.pixelHeight },
            { "scale", writeDouble(meta.scale, "scale") },
            { "duration", writeDouble(meta.duration, "duration") },
        };
        Json cursor = Json::array();
        for (const CursorSample& sample : meta.cursor)
            cursor.push_back(writePoint(sample));
        object["cursor"] = std::move(cursor);
        Json clicks = Json::array();
        for (const ClickEvent& click : meta.clicks)
            clicks.push_back(writePoint(click));
        object["clicks"] = std::move(clicks);
        object["hasCamera"] = meta.hasCamera;
        object["cameraOffset"] = writeDouble(meta.cameraOffset, "cameraOffset");
        object["createdAt"] = writeDouble(referenceSeconds(meta.createdAt), "createdAt");
        if (meta.hasSystemAudio) object["hasSystemAudio"] = *meta.hasSystemAudio;
        if (meta.sourceURL) object["sourceURL"] = writeString(*meta.sourceURL);
        if (meta.goal) object["goal"] = writeString(*meta.goal);
        // Only where true, so the files of takes with pointer data read as before everywhere.
        if (meta.cursorInPicture) object["cursorInPicture"] = true;
        return dump(object);
    } catch (const FieldError& e) {
        if (error) *error = QStringLiteral("The recording details could not be encoded: %1").arg(e.what());
        return std::nullopt;
    }
}

std::optional<RecordingMeta> decodeRecordingMeta(const QByteArray& bytes, QString* error)
{
    try {
        const Json object = parse(bytes);
        if (object.is_discarded()) throw FieldError("the file is not valid JSON");
        requireObject(object, "meta.json");
        RecordingMeta meta;
        meta.pixelWidth = readInt64(required(object, "pixelWidth"), "pixelWidth");
        meta.pixelHeight = readInt64(required(object, "pixelHeight"), "pixelHeight");
        meta.scale = readDouble(required(object, "scale"), "scale");
        meta.duration = readDouble(required(object, "duration"), "duration");
        meta.cursor = readPoints<CursorSample>(required(object, "cursor"), "cursor");
        meta.clicks = readPoints<ClickEvent>(required(object, "clicks"), "clicks");
        meta.hasCamera = readBool(required(object, "hasCamera"), "hasCamera");
        meta.cameraOffset = readDouble(required(object, "cameraOffset"), "cameraOffset");
        meta.createdAt = dateFromReferenceSeconds(readDouble(required(object, "createdAt"), "createdAt"));
        if (!meta.createdAt.isValid()) throw FieldError("\"createdAt\" is out of range");
        const auto optional = [&](const char* key) -> const Json* {
            const auto it = object.find(key);
            return it == object.end() || it->is_null() ? nullptr : &*it;
        };
        if (const Json* value = optional("hasSystemAudio"))
            meta.hasSystemAudio = readBool(*value, "hasSystemAudio");
        if (const Json* value = optional("sourceURL")) meta.sourceURL = readString(*value, "sourceURL");
        if (const Json* value = optional("goal")) meta.goal = readString(*value, "goal");
        if (const Json* value = optional("cursorInPicture"))
            meta.cursorInPicture = readBool(*value, "cursorInPicture");
        return meta;
    } catch (const FieldError& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

} // namespace tavelo
