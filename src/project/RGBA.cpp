#include "project/RGBA.h"

#include <QHashFunctions>

namespace tavelo {

QColor RGBA::color() const
{
    return QColor::fromRgbF(
        static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
}

RGBA RGBA::fromColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    if (!rgb.isValid()) return RGBA { 1, 1, 1, 1 };
    return RGBA { rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF() };
}

size_t qHash(const RGBA& rgba, size_t seed) noexcept
{
    // Adding 0.0 turns -0 into +0, so equal colours hash alike.
    return qHashMulti(seed, rgba.r + 0.0, rgba.g + 0.0, rgba.b + 0.0, rgba.a + 0.0);
}

} // namespace tavelo
