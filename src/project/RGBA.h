#pragma once

#include <QColor>

#include <cstddef>

namespace tavelo {

// A colour as stored in "edit.json": sRGB components and opacity, each 0…1.
struct RGBA {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    bool operator==(const RGBA&) const = default;

    // The colour for drawing and for the colour controls.
    QColor color() const;
    // The colour converted to sRGB; white when it cannot be converted.
    static RGBA fromColor(const QColor& color);
};

// -0 and +0 hash alike, as they compare equal.
size_t qHash(const RGBA& rgba, size_t seed = 0) noexcept;

} // namespace tavelo
