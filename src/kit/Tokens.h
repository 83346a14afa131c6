#pragma once

#include <QColor>
#include <QString>

#include <array>

namespace tavelo {

// Which of its two values a colour token takes.
enum class Appearance { light, dark };

// The kit's palette. Views take every colour from one of these (or one of them at an opacity)
// and never test the appearance themselves; the value is resolved when painting.
enum class Token {
    appBackground,
    cardFill,
    mutedFill,
    canvas,
    hoverFill,
    secondaryFill,
    primaryFill,
    onPrimary,
    textPrimary,
    textMuted,
    border,
    inputBorder,
    strongBorder,
    danger,
};

inline constexpr int kTokenCount = 14;

// All tokens in declaration order.
const std::array<Token, kTokenCount>& allTokens();

// The token's name as written in code ("appBackground", …).
QString tokenName(Token token);

// The sRGB value of `token` in `appearance`, multiplied by `opacity` in alpha.
QColor tokenColor(Token token, Appearance appearance, qreal opacity = 1.0);

// `token` resolved for the current theme (Theme::shared()). Call it while painting, never cache it.
QColor kColor(Token token, qreal opacity = 1.0);

} // namespace tavelo
