#pragma once

#include "project/EditSettings.h"
#include "project/Enumerations.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tavelo {

// The look an auto demo's project starts with: how its captions are drawn and what fills the
// frame behind the page.
struct DemoStyle {
    enum class Captions { boxed, bold, minimal, light };

    Captions captions = Captions::boxed;
    BackgroundKind background = BackgroundKind::blur;
    // A row of gradientPresets(); carried into the project whatever the background kind, so a
    // later switch to gradient in the editor shows the chosen one.
    std::int64_t gradientIndex = 0;
};

inline constexpr std::array<DemoStyle::Captions, 4> kAllDemoCaptions { DemoStyle::Captions::boxed,
    DemoStyle::Captions::bold, DemoStyle::Captions::minimal, DemoStyle::Captions::light };

// The stored name of a caption look, also its identity in lists.
QString rawValue(DemoStyle::Captions captions);
// Exactly one of the four names (case-sensitive); nothing for any other text.
std::optional<DemoStyle::Captions> demoCaptionsFromRaw(const QString& raw);

// Sets the caption look and the background of `settings` from the style. The other caption fields
// keep what they hold; captions are switched on and centred.
void applyDemoStyle(const DemoStyle& style, EditSettings& settings);

} // namespace tavelo
