#pragma once

#include "project/RGBA.h"

#include <QString>

#include <array>
#include <cstdint>

namespace tavelo {

// One row of the fixed table of background gradients, drawn linearly from `from` to `to`.
struct GradientPreset {
    QString name;
    RGBA from;
    RGBA to;

    bool operator==(const GradientPreset&) const = default;
};

// The six gradients in index order ("Dusk", "Ocean", "Sunrise", "Forest", "Graphite", "Candy").
// `EditSettings::gradientIndex` addresses this table; readers clamp it into 0…5.
const std::array<GradientPreset, 6>& gradientPresets();

// The row for a stored index, clamped into the table (any 64-bit value is a legal stored index).
const GradientPreset& gradientPreset(std::int64_t index);

} // namespace tavelo
