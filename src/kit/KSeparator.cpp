/*
 * Paints a one-point line across the width its layout gives, looking the colour up at each paint.
 */
#include "kit/KSeparator.h"

#include "kit/Tokens.h"

#include <QPainter>

namespace tavelo {

KSeparator::KSeparator(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void KSeparator::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kColor(Token::border));
}

} // namespace tavelo
