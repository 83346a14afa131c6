#include "kit/KHint.h"

#include "core/Fonts.h"

namespace tavelo {

KHint::KHint(const QString& text, QWidget* parent)
    : KText(text, uiFont(11), Token::textMuted, parent)
{
    setWordWrap(true);
}

} // namespace tavelo
