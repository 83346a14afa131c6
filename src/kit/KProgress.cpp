#include "kit/KProgress.h"

#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QPainter>

#include <cmath>

namespace tavelo {

KProgress::KProgress(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(6);
}

void KProgress::setValue(double value)
{
    if (value == value_) return;
    value_ = value;
    update();
}

qreal KProgress::fillWidth(double value, qreal width)
{
    if (std::isnan(value)) return 0;
    return width * std::clamp(value, 0.0, 1.0);
}

void KProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    painter.fillPath(capsulePath(track), kColor(Token::mutedFill));
    const qreal filled = fillWidth(value_, track.width());
    if (filled > 0)
        painter.fillPath(capsulePath(QRectF(track.left(), track.top(), filled, track.height())),
            kColor(Token::primaryFill));
}

} // namespace tavelo
