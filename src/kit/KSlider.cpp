/*
 * Turns a pointer position into a value within a range and draws that value as a partly filled
 * track with a round thumb. Input runs through dragTo() and valueAt(), painting through
 * thumbOffset(); both directions share usableWidth() and span(), so the thumb's centre lands under
 * the pointer. The setters emit nothing; dragTo() emits valueChanged() when the value differs.
 */
#include "kit/KSlider.h"

#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tavelo {

namespace {

constexpr qreal kTrackHeight = 6;

} // namespace

KSlider::KSlider(double lower, double upper, qreal thumb, QWidget* parent)
    : QWidget(parent)
    , value_(lower)
    , lower_(lower)
    , upper_(upper)
    , thumb_(thumb)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::ceil(thumb_)));
}

void KSlider::setValue(double value)
{
    if (value == value_) return;
    value_ = value;
    update();
}

void KSlider::setRange(double lower, double upper)
{
    lower_ = lower;
    upper_ = upper;
    update();
}

qreal KSlider::usableWidth(qreal width, qreal thumb)
{
    // The thumb stays inside the widget, so its travel is the width less one thumb. The floor of 1
    // keeps valueAt() from dividing by zero.
    return std::max<qreal>(1, width - thumb);
}

double KSlider::span(double lower, double upper)
{
    // An empty or reversed range counts as 0.0001 wide, so fraction() has a positive divisor.
    return std::max(0.0001, upper - lower);
}

double KSlider::fraction(double value, double lower, double upper)
{
    const double f = (value - lower) / span(lower, upper);
    // NaN is tested first because std::clamp would not replace it.
    return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
}

double KSlider::valueAt(qreal x, qreal width, qreal thumb, double lower, double upper)
{
    // At 160 wide with a 16-point thumb, x = 80 gives (80 - 8) / 144 = 0.5, so a range of 0 to 10
    // yields 5.
    const double f = std::min(1.0, std::max(0.0, (x - thumb / 2) / usableWidth(width, thumb)));
    return lower + f * span(lower, upper);
}

qreal KSlider::thumbOffset(double value, double lower, double upper, qreal width, qreal thumb)
{
    return fraction(value, lower, upper) * usableWidth(width, thumb);
}

QSize KSlider::sizeHint() const
{
    return { 160, static_cast<int>(std::ceil(thumb_)) };
}

QSize KSlider::minimumSizeHint() const
{
    return { static_cast<int>(std::ceil(thumb_)), static_cast<int>(std::ceil(thumb_)) };
}

void KSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);

    const qreal w = width();
    const qreal middle = height() / 2.0;
    const QRectF track(0, middle - kTrackHeight / 2, w, kTrackHeight);
    painter.fillPath(capsulePath(track), kColor(Token::mutedFill));

    const qreal offset = thumbOffset(value_, lower_, upper_, w, thumb_);
    painter.fillPath(
        capsulePath(QRectF(0, track.top(), thumb_ / 2 + offset, kTrackHeight)), kColor(Token::primaryFill));

    const QPointF centre(offset + thumb_ / 2, middle);
    const qreal radius = thumb_ / 2;
    const auto disc = [&](qreal grow) {
        QPainterPath path;
        path.addEllipse(centre, radius + grow, radius + grow);
        return path;
    };
    paintSoftShadow(painter, disc, QColor::fromRgbF(0, 0, 0, 0.15f), 1.5, QPointF(0, 0.5));
    painter.fillPath(disc(0), kColor(Token::appBackground));
    // The 1-point outline lies inside the thumb's diameter.
    painter.strokePath(disc(-0.5), QPen(kColor(Token::primaryFill, 0.55), 1));
}

void KSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragTo(event->position().x());
}

void KSlider::mouseMoveEvent(QMouseEvent* event)
{
    // For a move event button() is empty, so the held buttons are checked instead.
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    dragTo(event->position().x());
}

void KSlider::dragTo(qreal x)
{
    const double value = valueAt(x, width(), thumb_, lower_, upper_);
    if (value == value_) return;
    value_ = value;
    update();
    emit valueChanged(value_);
}

} // namespace tavelo
