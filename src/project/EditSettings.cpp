#include "project/EditSettings.h"

#include "project/JsonFields.h"

#include <type_traits>
#include <unordered_set>

namespace tavelo {

using namespace jsonfields;

namespace {

// Each reader fills `out` only once the whole value has been read, so a failure leaves the
// previous value in place.

Json encodeValue(double value, const char* key)
{
    return writeDouble(value, key);
}
Json encodeValue(std::int64_t value, const char*)
{
    return value;
}
Json encodeValue(bool value, const char*)
{
    return value;
}
Json encodeValue(const QString& value, const char*)
{
    return writeString(value);
}

template <typename Enum>
requires std::is_enum_v<Enum> Json encodeValue(Enum value, const char*)
{
    return writeString(rawString(value));
}

Json encodeValue(const RGBA& c, const char*)
{
    return Json { { "r", writeDouble(c.r, "r") }, { "g", writeDouble(c.g, "g") },
        { "b", writeDouble(c.b, "b") }, { "a", writeDouble(c.a, "a") } };
}

Json encodeValue(const ZoomRegion& z, const char*)
{
    return Json { { "id", writeUuid(z.id) }, { "start", writeDouble(z.start, "start") },
        { "end", writeDouble(z.end, "end") }, { "x", writeDouble(z.x, "x") }, { "y", writeDouble(z.y, "y") },
        { "scale", writeDouble(z.scale, "scale") } };
}

Json encodeValue(const CaptionItem& c, const char*)
{
    return Json { { "id", writeUuid(c.id) }, { "start", writeDouble(c.start, "start") },
        { "end", writeDouble(c.end, "end") }, { "text", writeString(c.text) } };
}

Json encodeValue(const Segment& s, const char*)
{
    return Json { { "id", writeUuid(s.id) }, { "start", writeDouble(s.start, "start") },
        { "end", writeDouble(s.end, "end") } };
}

template <typename Item> Json encodeValue(const std::vector<Item>& items, const char* key)
{
    Json array = Json::array();
    for (const Item& item : items)
        array.push_back(encodeValue(item, key));
    return array;
}

void decodeValue(const Json& j, const char* key, double& out)
{
    out = readDouble(j, key);
}
void decodeValue(const Json& j, const char* key, std::int64_t& out)
{
    out = readInt64(j, key);
}
void decodeValue(const Json& j, const char* key, bool& out)
{
    out = readBool(j, key);
}
void decodeValue(const Json& j, const char* key, QString& out)
{
    out = readString(j, key);
}

template <typename Enum>
requires std::is_enum_v<Enum>
void decodeValue(const Json& j, const char* key, Enum& out)
{
    const auto value = enumFromRawString<Enum>(readString(j, key));
    if (!value) throw FieldError(std::string("\"") + key + "\" holds an unknown value");
    out = *value;
}

void decodeValue(const Json& j, const char* key, RGBA& out)
{
    requireObject(j, key);
    out = RGBA { readDouble(required(j, "r"), "r"), readDouble(required(j, "g"), "g"),
        readDouble(required(j, "b"), "b"), readDouble(required(j, "a"), "a") };
}

void decodeValue(const Json& j, const char* key, ZoomRegion& out)
{
    requireObject(j, key);
    out = ZoomRegion { readUuid(required(j, "id"), "id"), readDouble(required(j, "start"), "start"),
        readDouble(required(j, "end"), "end"), readDouble(required(j, "x"), "x"),
        readDouble(required(j, "y"), "y"), readDouble(required(j, "scale"), "scale") };
}

void decodeValue(const Json& j, const char* key, CaptionItem& out)
{
    requireObject(j, key);
    out = CaptionItem { readUuid(required(j, "id"), "id"), readDouble(required(j, "start"), "start"),
        readDouble(required(j, "end"), "end"), readString(required(j, "text"), "text") };
}

void decodeValue(const Json& j, const char* key, Segment& out)
{
    requireObject(j, key);
    out = Segment { readUuid(required(j, "id"), "id"), readDouble(required(j, "start"), "start"),
        readDouble(required(j, "end"), "end") };
}

template <typename Item> void decodeValue(const Json& j, const char* key, std::vector<Item>& out)
{
    if (!j.is_array()) throw FieldError(std::string("\"") + key + "\" is not an array");
    std::vector<Item> items;
    items.reserve(j.size());
    for (const Json& element : j) {
        Item item;
        decodeValue(element, key, item);
        items.push_back(std::move(item));
    }
    out = std::move(items);
}

struct Field {
    const char* key;
    Json (*encode)(const EditSettings&, const char* key);
    void (*decode)(const Json&, const char* key, EditSettings&);
};

template <auto Member> Field field(const char* key)
{
    return Field { key, [](const EditSettings& s, const char* k) { return encodeValue(s.*Member, k); },
        [](const Json& j, const char* k, EditSettings& s) { decodeValue(j, k, s.*Member); } };
}

const std::vector<Field>& fields()
{
    static const std::vector<Field> all {
        field<&EditSettings::aspect>("aspect"),
        field<&EditSettings::backgroundKind>("backgroundKind"),
        field<&EditSettings::backgroundImage>("backgroundImage"),
        field<&EditSettings::gradientIndex>("gradientIndex"),
        field<&EditSettings::solidColor>("solidColor"),
        field<&EditSettings::padding>("padding"),
        field<&EditSettings::cornerRadius>("cornerRadius"),
        field<&EditSettings::shadow>("shadow"),
        field<&EditSettings::showCursor>("showCursor"),
        field<&EditSettings::cursorSize>("cursorSize"),
        field<&EditSettings::cursorSmoothing>("cursorSmoothing"),
        field<&EditSettings::zoomScale>("zoomScale"),
        field<&EditSettings::zooms>("zooms"),
        field<&EditSettings::zoomsInitialised>("zoomsInitialised"),
        field<&EditSettings::overlayMode>("overlayMode"),
        field<&EditSettings::overlaySize>("overlaySize"),
        field<&EditSettings::overlayX>("overlayX"),
        field<&EditSettings::overlayY>("overlayY"),
        field<&EditSettings::overlayRoundness>("overlayRoundness"),
        field<&EditSettings::overlayBorderWidth>("overlayBorderWidth"),
        field<&EditSettings::overlayBorderColor>("overlayBorderColor"),
        field<&EditSettings::cameraFilter>("cameraFilter"),
        field<&EditSettings::mirrorCamera>("mirrorCamera"),
        field<&EditSettings::avatarIndex>("avatarIndex"),
        field<&EditSettings::captionsEnabled>("captionsEnabled"),
        field<&EditSettings::captionFontSize>("captionFontSize"),
        field<&EditSettings::captionBold>("captionBold"),
        field<&EditSettings::captionTextColor>("captionTextColor"),
        field<&EditSettings::captionBoxColor>("captionBoxColor"),
        field<&EditSettings::captionBox>("captionBox"),
        field<&EditSettings::captionX>("captionX"),
        field<&EditSettings::captionY>("captionY"),
        field<&EditSettings::captions>("captions"),
        field<&EditSettings::segments>("segments"),
        field<&EditSettings::exportHeight>("exportHeight"),
        field<&EditSettings::exportFPS>("exportFPS"),
        field<&EditSettings::exportFormat>("exportFormat"),
    };
    return all;
}

} // namespace

const std::vector<QString>& editSettingsKeys()
{
    static const std::vector<QString> keys = [] {
        std::vector<QString> result;
        for (const Field& f : fields())
            result.push_back(QString::fromLatin1(f.key));
        return result;
    }();
    return keys;
}

std::optional<QByteArray> encodeEditSettings(const EditSettings& settings, QString* error)
{
    try {
        Json object = Json::object();
        for (const Field& f : fields())
            object[f.key] = f.encode(settings, f.key);
        QByteArray text = dump(object);
        // Appended as text: however many there are, they cost one copy.
        if (!settings.otherKeys.isEmpty()) text.insert(text.size() - 1, ',' + settings.otherKeys);
        return text;
    } catch (const FieldError& e) {
        if (error) *error = QStringLiteral("The edit settings could not be encoded: %1").arg(e.what());
        return std::nullopt;
    }
}

std::optional<EditSettings> decodeEditSettings(const QByteArray& bytes, QString* error)
{
    try {
        const Json object = parse(bytes);
        if (object.is_discarded()) throw FieldError("the file is not valid JSON");
        requireObject(object, "edit.json");
        EditSettings settings;
        for (const Field& f : fields())
            f.decode(required(object, f.key), f.key, settings);
        return settings;
    } catch (const FieldError& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

EditSettingsDecoding decodeEditSettingsOver(const QByteArray& bytes, const EditSettings& defaults)
{
    EditSettingsDecoding result { defaults, true, {} };
    const Json object = parse(bytes);
    if (object.is_discarded() || !object.is_object()) {
        result.validJson = false;
        return result;
    }
    for (const Field& f : fields()) {
        const auto it = object.find(f.key);
        if (it == object.end()) continue;
        try {
            if (it->is_null()) throw FieldError("null");
            f.decode(*it, f.key, result.settings);
        } catch (const FieldError&) {
            result.fallenBackKeys.push_back(QString::fromLatin1(f.key));
        }
    }
    static const std::unordered_set<std::string> known = [] {
        std::unordered_set<std::string> keys;
        for (const Field& f : fields())
            keys.insert(f.key);
        return keys;
    }();
    QByteArray& other = result.settings.otherKeys;
    other.clear();
    for (const auto& [key, value] : object.items()) {
        if (known.count(key)) continue;
        if (!other.isEmpty()) other += ',';
        other += dump(Json(key)) + ':' + dump(value);
    }
    return result;
}

} // namespace tavelo
