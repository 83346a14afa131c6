#pragma once

#include "kit/Tokens.h"

#include <QColor>

namespace tavelo {

// The one button look of the application: a variant and a size. KButton paints it.
struct KButtonStyle {
    enum class Variant { primary, secondary, outline, ghost, destructive };
    enum class Size { small, regular, icon };

    Variant variant = Variant::secondary;
    Size size = Size::regular;

    static constexpr qreal kCornerRadius = 8;
    static constexpr qreal kDisabledOpacity = 0.45;
    static constexpr qreal kPressedOpacity = 0.85;
    static constexpr int kHoverAnimationMs = 120;

    qreal fontSize() const; // 12 / 13 / 12
    qreal horizontalInset() const; // 10 / 14 / 0 on each side
    qreal height() const; // 28 / 34 / 28
    qreal fixedWidth() const; // 28 for icon buttons, 0 (from the label) otherwise

    // Resolved for the current theme.
    QColor fill(bool hovered) const;
    QColor labelColor() const;
    bool hasOutline() const { return variant == Variant::outline; }

    friend bool operator==(const KButtonStyle&, const KButtonStyle&) = default;
};

} // namespace tavelo
