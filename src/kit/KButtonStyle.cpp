#include "kit/KButtonStyle.h"

namespace tavelo {

qreal KButtonStyle::fontSize() const
{
    return size == Size::regular ? 13 : 12;
}

qreal KButtonStyle::horizontalInset() const
{
    switch (size) {
    case Size::small:
        return 10;
    case Size::regular:
        return 14;
    case Size::icon:
        return 0;
    }
    return 0;
}

qreal KButtonStyle::height() const
{
    return size == Size::regular ? 34 : 28;
}

qreal KButtonStyle::fixedWidth() const
{
    return size == Size::icon ? 28 : 0;
}

QColor KButtonStyle::fill(bool hovered) const
{
    switch (variant) {
    case Variant::primary:
        return kColor(Token::primaryFill, hovered ? 0.88 : 1.0);
    case Variant::secondary:
        return kColor(hovered ? Token::hoverFill : Token::secondaryFill);
    case Variant::outline:
        return kColor(hovered ? Token::hoverFill : Token::appBackground);
    case Variant::ghost:
        return hovered ? kColor(Token::hoverFill) : QColor(Qt::transparent);
    case Variant::destructive:
        return kColor(Token::danger, hovered ? 0.88 : 1.0);
    }
    return {};
}

QColor KButtonStyle::labelColor() const
{
    switch (variant) {
    case Variant::primary:
        return kColor(Token::onPrimary);
    case Variant::destructive:
        return QColor(Qt::white);
    default:
        return kColor(Token::textPrimary);
    }
}

} // namespace tavelo
