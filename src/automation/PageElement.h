#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tavelo {

// One control of a page reading, addressed by its position in the page's `__tvEls`.
struct PageElement {
    qint64 id = 0;
    QString role;
    QString label;
    QString extra;
    std::optional<QString> where;
    // Rectangle in CSS pixels relative to the top-left of the visible area.
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    bool operator==(const PageElement&) const = default;
};

nlohmann::ordered_json toJson(const PageElement& element);
// Every key but "where" is required with its exact JSON type; a missing or null "where" is absent.
std::optional<PageElement> pageElementFromJson(const nlohmann::json& json);

} // namespace tavelo
