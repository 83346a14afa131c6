#include "project/GradientPreset.h"

#include <algorithm>

namespace tavelo {

const std::array<GradientPreset, 6>& gradientPresets()
{
    static const std::array<GradientPreset, 6> presets { {
        { QStringLiteral("Dusk"), { 0.36, 0.25, 0.83, 1.0 }, { 0.93, 0.36, 0.55, 1.0 } },
        { QStringLiteral("Ocean"), { 0.05, 0.36, 0.8, 1.0 }, { 0.2, 0.82, 0.78, 1.0 } },
        { QStringLiteral("Sunrise"), { 0.98, 0.55, 0.24, 1.0 }, { 0.98, 0.83, 0.37, 1.0 } },
        { QStringLiteral("Forest"), { 0.07, 0.4, 0.33, 1.0 }, { 0.55, 0.84, 0.45, 1.0 } },
        { QStringLiteral("Graphite"), { 0.11, 0.12, 0.15, 1.0 }, { 0.33, 0.36, 0.43, 1.0 } },
        { QStringLiteral("Candy"), { 0.98, 0.44, 0.67, 1.0 }, { 0.55, 0.63, 0.99, 1.0 } },
    } };
    return presets;
}

const GradientPreset& gradientPreset(std::int64_t index)
{
    const auto& presets = gradientPresets();
    return presets[static_cast<size_t>(std::clamp<std::int64_t>(index, 0, std::int64_t(presets.size()) - 1))];
}

} // namespace tavelo
