#pragma once

// Typed reading and writing of JSON values for the two project files. Internal to src/project.

#include "core/Error.h"

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavelo::jsonfields {

// Keeps key order as written, so files read in the order of their fields.
using Json = nlohmann::ordered_json;

// A value that cannot be read or written; its message names the key.
class FieldError : public Error {
public:
    explicit FieldError(const std::string& problem)
        : Error(QString::fromStdString(problem))
    {
    }
};

// The value of a required key: throws when it is missing or null.
const Json& required(const Json& object, const char* key);
// Throws unless `value` is a JSON object.
const Json& requireObject(const Json& value, const char* what);

// Any JSON number, finite. Booleans and strings are refused.
double readDouble(const Json& value, const char* key);
// A JSON number with a whole value within the 64-bit range (1080 or 1080.0, not 29.97).
std::int64_t readInt64(const Json& value, const char* key);
bool readBool(const Json& value, const char* key);
QString readString(const Json& value, const char* key);
QUuid readUuid(const Json& value, const char* key);

// Throws for NaN and infinities, which JSON cannot hold.
Json writeDouble(double value, const char* key);
Json writeString(const QString& value);
Json writeUuid(const QUuid& value);

// The project files nest three levels deep; unknown keys of newer versions get room beyond that.
// Deeper text is refused as damaged wherever it is read, before anything is built of it: copies and
// comparisons of a parsed value recurse once per level, and a hostile file of a hundred thousand
// levels would overflow the stack.
inline constexpr std::size_t kMaxNesting = 64;

// Parses bytes; a discarded value (not JSON at all) when they are not valid JSON or nest deeper than
// kMaxNesting.
Json parse(const QByteArray& bytes);
// Compact UTF-8 text.
QByteArray dump(const Json& value);

} // namespace tavelo::jsonfields
