#include "project/JsonFields.h"

#include "project/Uuid.h"

#include <QByteArray>

#include <cmath>

namespace tavelo::jsonfields {

namespace {

[[noreturn]] void fail(const char* key, const char* problem)
{
    throw FieldError(std::string("\"") + key + "\" " + problem);
}

class NestingLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit NestingLimitedBuilder(Json& result)
        : json_sax_dom_parser(result, false)
    {
    }
    bool start_object(std::size_t length) { return enter() && json_sax_dom_parser::start_object(length); }
    bool start_array(std::size_t length) { return enter() && json_sax_dom_parser::start_array(length); }
    bool end_object()
    {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array()
    {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    bool enter() { return ++depth_ <= kMaxNesting; }
    std::size_t depth_ = 0;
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
    NestingLimitedBuilder builder(result);
    if (!Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &builder) || builder.is_errored())
        return Json(Json::value_t::discarded);
    return result;
}

QByteArray dump(const Json& value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace tavelo::jsonfields
