#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tavelo {

// One heading section of a scanned page; `top` is the scroll offset that shows it below the
// page's fixed header.
struct SiteSection {
    QString title;
    double top = 0;
    double height = 0;
    QString anchor;
    QString text;
};

// One same-site link: absolute address without fragment.
struct SiteLink {
    QString label;
    QString href;
};

// One scanned page: its sections (at most 16, by `top`) and same-site links (at most 60).
struct SiteScan {
    QString url;
    QString title;
    QString description;
    double pageHeight = 0;
    QList<SiteSection> sections;
    QList<SiteLink> links;
};

nlohmann::ordered_json toJson(const SiteSection& section);
nlohmann::ordered_json toJson(const SiteLink& link);
nlohmann::ordered_json toJson(const SiteScan& scan);
// Strict: every key is required with its JSON type; unknown keys are ignored.
std::optional<SiteSection> siteSectionFromJson(const nlohmann::json& json);
std::optional<SiteLink> siteLinkFromJson(const nlohmann::json& json);
std::optional<SiteScan> siteScanFromJson(const nlohmann::json& json);

} // namespace tavelo
