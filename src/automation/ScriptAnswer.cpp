#include "automation/ScriptAnswer.h"

namespace tavelo {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escapedUnit(const QByteArray& json, qsizetype at)
{
    if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') {
        return -1;
    }
    int unit = 0;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(json[i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHigh(int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLow(int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

QByteArray mendLoneSurrogates(const QByteArray& json)
{
    if (!json.contains("\\u")) {
        return json;
    }
    QByteArray out;
    out.reserve(json.size());
    qsizetype i = 0;
    while (i < json.size()) {
        if (json[i] != '\\' || i + 1 >= json.size()) {
            out.append(json[i++]);
            continue;
        }
        const int unit = escapedUnit(json, i);
        if (unit < 0) {
            // Any other escape: copy both characters so an escaped backslash is never re-read.
            out.append(json.mid(i, 2));
            i += 2;
            continue;
        }
        if (isHigh(unit) && isLow(escapedUnit(json, i + 6))) {
            out.append(json.mid(i, 12));
            i += 12;
        } else if (isHigh(unit) || isLow(unit)) {
            out.append("\\ufffd");
            i += 6;
        } else {
            out.append(json.mid(i, 6));
            i += 6;
        }
    }
    return out;
}

std::optional<nlohmann::json> parseScriptAnswer(const QString& answer)
{
    const QByteArray text = mendLoneSurrogates(answer.toUtf8());
    nlohmann::json json = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return json;
}

std::optional<QString> jsonString(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

std::optional<double> jsonNumber(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

} // namespace tavelo
