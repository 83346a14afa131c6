#include "project/JsonFields.h"

#include "project/Uuid.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavelo::jsonfields {

namespace {

[[noreturn]] void fail(const char* key, const char* problem)
{
    throw FieldError(std::string("\"") + key + "\" " + problem);
}

// Builds the parsed value as nlohmann's own builder does (a repeated key keeps its first place and
// takes its last value), with two differences. Nesting deeper than kMaxNesting is refused. And a key
// is found among those already read through a hash index once an object has more than a few: an
// ordered object looks a key up by scanning every key before it, so a file of a million keys took
// a quarter of an hour.
class Builder {
public:
    explicit Builder(Json& root)
        : root_(root)
    {
    }

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Json::number_integer_t value) { return place(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
    bool number_float(Json::number_float_t value, const std::string&) { return place(value); }
    bool string(std::string& value) { return place(std::move(value)); }
    bool binary(Json::binary_t& value) { return place(std::move(value)); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& key)
    {
        Level& level = stack_.back();
        Members& members = level.value->get_ref<Json::object_t&>();
        if (members.size() < kScannedMembers) {
            for (auto& member : members) {
                if (member.first == key) {
                    pending_ = &member.second;
                    return true;
                }
            }
            members.emplace_back(std::move(key), nullptr);
            pending_ = &members.back().second;
            return true;
        }
        if (!level.names) {
            level.names = std::make_unique<Names>();
            for (std::size_t i = 0; i < members.size(); ++i)
                level.names->emplace((members.begin() + std::ptrdiff_t(i))->first, i);
        }
        const auto [at, added] = level.names->emplace(key, members.size());
        if (added) members.emplace_back(std::move(key), nullptr);
        pending_ = &(members.begin() + std::ptrdiff_t(at->second))->second;
        return true;
    }

    template <typename Exception> bool parse_error(std::size_t, const std::string&, const Exception&)
    {
        return false;
    }

private:
    using Members = Json::object_t;
    // Objects of up to this many keys are scanned; larger ones get a hash index.
    static constexpr std::size_t kScannedMembers = 16;

    // Where each key of an object sits in it.
    using Names = std::unordered_map<std::string, std::size_t>;

    struct Level {
        Json* value;
        std::unique_ptr<Names> names; // objects past kScannedMembers keys only
    };

    // Puts a value where the text has it: the whole document, the next element of an array, or the
    // value of the key just read. Only the innermost open container ever grows, so the pointers
    // the stack holds stay valid.
    template <typename Value> Json* put(Value&& value)
    {
        if (stack_.empty()) {
            root_ = Json(std::forward<Value>(value));
            return &root_;
        }
        Json& container = *stack_.back().value;
        if (container.is_array()) {
            container.push_back(Json(std::forward<Value>(value)));
            return &container.back();
        }
        *pending_ = Json(std::forward<Value>(value));
        return pending_;
    }
    template <typename Value> bool place(Value&& value)
    {
        put(std::forward<Value>(value));
        return true;
    }
    bool open(Json&& container)
    {
        if (stack_.size() >= kMaxNesting) return false;
        stack_.push_back(Level { put(std::move(container)), nullptr });
        return true;
    }
    bool close()
    {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Level> stack_;
    Json* pending_ = nullptr;
};

} // namespace

const Json& required(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end()) fail(key, "is missing");
    if (it->is_null()) fail(key, "is null");
    return *it;
}

const Json& requireObject(const Json& value, const char* what)
{
    if (!value.is_object()) fail(what, "is not an object");
    return value;
}

double readDouble(const Json& value, const char* key)
{
    if (!value.is_number()) fail(key, "is not a number");
    const double number = value.get<double>();
    if (!std::isfinite(number)) fail(key, "is not a finite number");
    return number;
}

std::int64_t readInt64(const Json& value, const char* key)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) fail(key, "is too large");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        // A whole value written with a fraction part ("1080.0") is still an integer.
        const double number = value.get<double>();
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (!std::isfinite(number) || std::trunc(number) != number) fail(key, "is not an integer");
        if (number < -limit || number >= limit) fail(key, "is too large");
        return static_cast<std::int64_t>(number);
    }
    fail(key, "is not an integer");
}

bool readBool(const Json& value, const char* key)
{
    if (!value.is_boolean()) fail(key, "is not true or false");
    return value.get<bool>();
}

QString readString(const Json& value, const char* key)
{
    if (!value.is_string()) fail(key, "is not a string");
    const auto& text = value.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QUuid readUuid(const Json& value, const char* key)
{
    const auto id = parseUuid(readString(value, key));
    if (!id) fail(key, "is not an identifier");
    return *id;
}

Json writeDouble(double value, const char* key)
{
    if (!std::isfinite(value)) fail(key, "is not a finite number");
    return value;
}

Json writeString(const QString& value)
{
    return value.toStdString();
}

Json writeUuid(const QUuid& value)
{
    return uuidString(value).toStdString();
}

Json parse(const QByteArray& bytes)
{
    Json result;
    Builder builder(result);
    if (!Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &builder))
        return Json(Json::value_t::discarded);
    return result;
}

QByteArray dump(const Json& value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace tavelo::jsonfields
