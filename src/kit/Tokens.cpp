#include "kit/Tokens.h"

#include "kit/Theme.h"

namespace tavelo {

namespace {

struct TokenValues {
    QRgb dark;
    QRgb light;
};

constexpr QRgb opaque(unsigned rgb)
{
    return 0xFF000000u | rgb;
}

// Index = the token's enum value.
constexpr std::array<TokenValues, kTokenCount> kValues { {
    { opaque(0x0A0A0A), opaque(0xFFFFFF) }, // appBackground
    { opaque(0x141414), opaque(0xFFFFFF) }, // cardFill
    { opaque(0x212121), opaque(0xF5F5F5) }, // mutedFill
    { opaque(0x050505), opaque(0xF4F4F5) }, // canvas
    { opaque(0x2A2A2A), opaque(0xF0F0F0) }, // hoverFill
    { opaque(0x262626), opaque(0xF5F5F5) }, // secondaryFill
    { opaque(0xEDEDED), opaque(0x171717) }, // primaryFill
    { opaque(0x171717), opaque(0xFAFAFA) }, // onPrimary
    { opaque(0xFAFAFA), opaque(0x0A0A0A) }, // textPrimary
    { opaque(0xA3A3A3), opaque(0x737373) }, // textMuted
    { 0x1CFFFFFFu, opaque(0xE5E5E5) }, // border: white at 0.11
    { 0x29FFFFFFu, opaque(0xE5E5E5) }, // inputBorder: white at 0.16
    { opaque(0x737373), opaque(0xA3A3A3) }, // strongBorder
    { opaque(0xEF4444), opaque(0xDC2626) }, // danger
} };

// Alpha given as a fraction in the palette; the byte above is only its nearest neighbour.
constexpr qreal alphaOf(Token token, Appearance appearance)
{
    if (appearance == Appearance::dark) {
        if (token == Token::border) return 0.11;
        if (token == Token::inputBorder) return 0.16;
    }
    return 1.0;
}

} // namespace

const std::array<Token, kTokenCount>& allTokens()
{
    static const std::array<Token, kTokenCount> tokens {
        Token::appBackground,
        Token::cardFill,
        Token::mutedFill,
        Token::canvas,
        Token::hoverFill,
        Token::secondaryFill,
        Token::primaryFill,
        Token::onPrimary,
        Token::textPrimary,
        Token::textMuted,
        Token::border,
        Token::inputBorder,
        Token::strongBorder,
        Token::danger,
    };
    return tokens;
}

QString tokenName(Token token)
{
    static const char* const names[kTokenCount] = {
        "appBackground",
        "cardFill",
        "mutedFill",
        "canvas",
        "hoverFill",
        "secondaryFill",
        "primaryFill",
        "onPrimary",
        "textPrimary",
        "textMuted",
        "border",
        "inputBorder",
        "strongBorder",
        "danger",
    };
    return QString::fromLatin1(names[static_cast<int>(token)]);
}

QColor tokenColor(Token token, Appearance appearance, qreal opacity)
{
    const TokenValues& pair = kValues[static_cast<size_t>(token)];
    QColor color = QColor::fromRgb(appearance == Appearance::dark ? pair.dark : pair.light);
    color.setAlphaF(std::clamp(alphaOf(token, appearance) * opacity, 0.0, 1.0));
    return color;
}

QColor kColor(Token token, qreal opacity)
{
    return tokenColor(token, Theme::shared().appearance(), opacity);
}

} // namespace tavelo
