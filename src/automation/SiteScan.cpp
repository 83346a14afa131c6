#include "automation/SiteScan.h"

#include "automation/ScriptAnswer.h"

#include <nlohmann/json.hpp>

namespace tavelo {

nlohmann::ordered_json toJson(const SiteSection& section)
{
    return nlohmann::ordered_json {
        { "title", section.title.toStdString() },
        { "top", section.top },
        { "height", section.height },
        { "anchor", section.anchor.toStdString() },
        { "text", section.text.toStdString() },
    };
}

nlohmann::ordered_json toJson(const SiteLink& link)
{
    return nlohmann::ordered_json { { "label", link.label.toStdString() },
        { "href", link.href.toStdString() } };
}

nlohmann::ordered_json toJson(const SiteScan& scan)
{
    nlohmann::ordered_json sections = nlohmann::ordered_json::array();
    for (const SiteSection& section : scan.sections) {
        sections.push_back(toJson(section));
    }
    nlohmann::ordered_json links = nlohmann::ordered_json::array();
    for (const SiteLink& link : scan.links) {
        links.push_back(toJson(link));
    }
    return nlohmann::ordered_json {
        { "url", scan.url.toStdString() },
        { "title", scan.title.toStdString() },
        { "description", scan.description.toStdString() },
        { "pageHeight", scan.pageHeight },
        { "sections", sections },
        { "links", links },
    };
}

std::optional<SiteSection> siteSectionFromJson(const nlohmann::json& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto title = jsonString(json, "title");
    const auto top = jsonNumber(json, "top");
    const auto height = jsonNumber(json, "height");
    const auto anchor = jsonString(json, "anchor");
    const auto text = jsonString(json, "text");
    if (!title || !top || !height || !anchor || !text) {
        return std::nullopt;
    }
    return SiteSection { *title, *top, *height, *anchor, *text };
}

std::optional<SiteLink> siteLinkFromJson(const nlohmann::json& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto label = jsonString(json, "label");
    const auto href = jsonString(json, "href");
    if (!label || !href) {
        return std::nullopt;
    }
    return SiteLink { *label, *href };
}

std::optional<SiteScan> siteScanFromJson(const nlohmann::json& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    SiteScan scan;
    const auto url = jsonString(json, "url");
    const auto title = jsonString(json, "title");
    const auto description = jsonString(json, "description");
    const auto pageHeight = jsonNumber(json, "pageHeight");
    const auto sections = json.find("sections");
    const auto links = json.find("links");
    if (!url || !title || !description || !pageHeight || sections == json.end() || !sections->is_array()
        || links == json.end() || !links->is_array()) {
        return std::nullopt;
    }
    scan.url = *url;
    scan.title = *title;
    scan.description = *description;
    scan.pageHeight = *pageHeight;
    for (const auto& entry : *sections) {
        auto section = siteSectionFromJson(entry);
        if (!section) {
            return std::nullopt;
        }
        scan.sections.append(std::move(*section));
    }
    for (const auto& entry : *links) {
        auto link = siteLinkFromJson(entry);
        if (!link) {
            return std::nullopt;
        }
        scan.links.append(std::move(*link));
    }
    return scan;
}

} // namespace tavelo
