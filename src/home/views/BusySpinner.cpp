#include "home/views/BusySpinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tavelo {

BusySpinner::BusySpinner(Token token, qreal side, QWidget* parent)
    : QWidget(parent)
    , token_(token)
    , side_(side)
    , animation_(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    animation_->setStartValue(0.0);
    animation_->setEndValue(360.0);
    animation_->setDuration(900);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toReal();
        update();
    });
}

QSize BusySpinner::sizeHint() const
{
    const int side = int(std::ceil(side_));
    return { side, side };
}

bool BusySpinner::isSpinning() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

void BusySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    animation_->start();
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    animation_->stop();
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = std::max<qreal>(1.5, side_ / 8);
    const QRectF ring = QRectF(0, 0, side_, side_).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    const QRectF area((width() - side_) / 2, (height() - side_) / 2, side_, side_);
    painter.translate(area.topLeft());
    painter.setPen(QPen(kColor(token_, 0.3), line));
    painter.drawEllipse(ring);
    QPen arc(kColor(token_), line);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts angles anticlockwise in 1/16 degrees; the arc turns clockwise.
    painter.drawArc(ring, int(-angle_ * 16) + 90 * 16, -100 * 16);
}

} // namespace tavelo
