#include "kit/KGradientSwatch.h"

#include "kit/KButtonStyle.h"
#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QLinearGradient>
#include <QPainter>

namespace tavelo {

KGradientSwatch::KGradientSwatch(int index, QColor from, QColor to, const QString& name, QWidget* parent)
    : QAbstractButton(parent)
    , index_(index)
    , from_(from)
    , to_(to)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(name);
    setAccessibleName(name);
}

void KGradientSwatch::setChosen(bool chosen)
{
    if (chosen == chosen_) return;
    chosen_ = chosen;
    update();
}

QSize KGradientSwatch::sizeHint() const
{
    return { 40, height() };
}

QSize KGradientSwatch::minimumSizeHint() const
{
    return { 12, height() };
}

void KGradientSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(KButtonStyle::kPressedOpacity);
    const QRectF whole(rect());
    const QRectF body = chosen_ ? whole.adjusted(3, 3, -3, -3) : whole;
    QLinearGradient gradient(body.topLeft(), body.bottomRight());
    gradient.setColorAt(0, from_);
    gradient.setColorAt(1, to_);
    painter.fillPath(continuousRoundedRect(body, 7), gradient);
    if (chosen_) {
        // The ring lies just inside the swatch's bounds, so none of it is cut off.
        painter.strokePath(continuousRoundedRect(whole.adjusted(0.75, 0.75, -0.75, -0.75), 9),
            QPen(kColor(Token::textPrimary), 1.5));
    }
}

} // namespace tavelo
