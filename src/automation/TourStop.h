#pragma once

#include "automation/SiteScan.h"

#include <QString>

#include <optional>

namespace tavelo {

// One stop of a site tour. Made with no clip right after its line is written; the run fills
// `clip` and `clipLength` when it renders the line.
struct TourStop {
    QString pageURL; // the scanned page's `url`
    SiteSection section;
    QString line; // may be empty
    std::optional<QString> clip; // path of the rendered narration clip
    double clipLength = 0; // seconds
};

} // namespace tavelo
