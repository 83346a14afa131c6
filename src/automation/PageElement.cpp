#include "automation/PageElement.h"

#include "automation/ScriptAnswer.h"

#include <nlohmann/json.hpp>

namespace tavelo {

nlohmann::ordered_json toJson(const PageElement& element)
{
    nlohmann::ordered_json json = {
        { "id", element.id },
        { "role", element.role.toStdString() },
        { "label", element.label.toStdString() },
        { "extra", element.extra.toStdString() },
    };
    if (element.where) {
        json["where"] = element.where->toStdString();
    }
    json["x"] = element.x;
    json["y"] = element.y;
    json["w"] = element.w;
    json["h"] = element.h;
    return json;
}

std::optional<PageElement> pageElementFromJson(const nlohmann::json& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto id = json.find("id");
    if (id == json.end() || !id->is_number_integer()) {
        return std::nullopt;
    }
    const auto role = jsonString(json, "role");
    const auto label = jsonString(json, "label");
    const auto extra = jsonString(json, "extra");
    const auto x = jsonNumber(json, "x");
    const auto y = jsonNumber(json, "y");
    const auto w = jsonNumber(json, "w");
    const auto h = jsonNumber(json, "h");
    if (!role || !label || !extra || !x || !y || !w || !h) {
        return std::nullopt;
    }
    PageElement element { id->get<qint64>(), *role, *label, *extra, std::nullopt, *x, *y, *w, *h };
    const auto where = json.find("where");
    if (where != json.end() && !where->is_null()) {
        if (!where->is_string()) {
            return std::nullopt;
        }
        element.where = QString::fromStdString(where->get<std::string>());
    }
    return element;
}

} // namespace tavelo
