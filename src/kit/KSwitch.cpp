#include "kit/KSwitch.h"

#include "core/Fonts.h"
#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace tavelo {

namespace {

constexpr qreal trackWidth = 34, trackHeight = 20, knobDiameter = 16, knobInset = 2;
constexpr qreal rowSpacing = 10, minimumGap = 8;

// A spring of response 0.22 s and damping fraction 0.85, as an easing curve over the time it
// takes to settle within 0.1 % of the way.
constexpr qreal springResponse = 0.22, springDamping = 0.85;
const qreal springOmega = 2 * std::numbers::pi / springResponse;
const qreal springSettle = std::log(1000.0) / (springDamping * springOmega);

qreal springStep(qreal progress)
{
    // The spring's own end lies within 0.1 % of 1; land exactly there.
    if (progress >= 1) return 1;
    const qreal t = progress * springSettle;
    const qreal dampedOmega = springOmega * std::sqrt(1 - springDamping * springDamping);
    const qreal decay = std::exp(-springDamping * springOmega * t);
    return 1
        - decay
        * (std::cos(dampedOmega * t) + springDamping * springOmega / dampedOmega * std::sin(dampedOmega * t));
}

} // namespace

KSwitch::KSwitch(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , animation_(new QVariantAnimation(this))
{
    setText(title);
    setCheckable(true);
    setFont(uiFont(13));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QEasingCurve spring;
    spring.setCustomType(springStep);
    animation_->setEasingCurve(spring);
    animation_->setDuration(static_cast<int>(std::lround(springSettle * 1000)));
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        knobPosition_ = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        animation_->stop();
        if (!isVisible()) {
            knobPosition_ = on ? 1.0 : 0.0;
            return;
        }
        animation_->setStartValue(knobPosition_);
        animation_->setEndValue(on ? 1.0 : 0.0);
        animation_->start();
    });
}

QSize KSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int titleWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + int(rowSpacing);
    const int width = titleWidth + int(minimumGap + rowSpacing + trackWidth);
    return { width, std::max(int(trackHeight), metrics.height()) };
}

QSize KSwitch::minimumSizeHint() const
{
    return { int(trackWidth), sizeHint().height() };
}

void KSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);

    const QRectF track(
        width() - trackWidth, std::round((height() - trackHeight) / 2), trackWidth, trackHeight);
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(kColor(Token::textPrimary));
        // Spacing, the flexible space and spacing again lie between the title and the switch.
        const QRectF titleRect(
            0, 0, std::max<qreal>(0, track.left() - 2 * rowSpacing - minimumGap), height());
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(titleRect.width())));
    }

    // The spring may overshoot a little; colours take the nearer end, the knob follows the spring.
    const qreal t = knobPosition_;
    painter.fillPath(capsulePath(track),
        blendColors(kColor(Token::inputBorder), kColor(Token::primaryFill), std::clamp(t, 0.0, 1.0)));
    const qreal travel = trackWidth - knobDiameter - 2 * knobInset;
    const QPointF centre(track.left() + knobInset + knobDiameter / 2 + travel * t, track.center().y());
    paintSoftShadow(
        painter,
        [&](qreal grow) {
            QPainterPath knob;
            knob.addEllipse(centre, knobDiameter / 2 + grow, knobDiameter / 2 + grow);
            return knob;
        },
        QColor::fromRgbF(0, 0, 0, 0.18f), 1, QPointF(0, 0.5));
    QPainterPath knob;
    knob.addEllipse(centre, knobDiameter / 2, knobDiameter / 2);
    painter.fillPath(
        knob, blendColors(kColor(Token::appBackground), kColor(Token::onPrimary), std::clamp(t, 0.0, 1.0)));
}

} // namespace tavelo
