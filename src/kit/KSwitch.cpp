/*
 * Draws a titled switch whose knob springs between its two ends. QAbstractButton holds the checked
 * state and handles the clicks; its toggled() signal starts the animation, whose steps write
 * knobPosition_ and request a repaint. paintEvent() derives the knob's place and the colours from
 * knobPosition_, not from isChecked(), so the picture may trail the state for a moment.
 */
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

constexpr qreal kTrackWidth = 34, kTrackHeight = 20, kKnobDiameter = 16, kKnobInset = 2;
constexpr qreal kRowSpacing = 10, kMinimumGap = 8;

// A spring of response 0.22 s and damping fraction 0.85, as an easing curve over the time it
// takes to settle within 0.1 % of the way.
constexpr qreal kSpringResponse = 0.22, kSpringDamping = 0.85;
// About 28.56 radians a second; the settling time below is then 6.908 / (0.85 * 28.56), about
// 0.285 s, which gives the animation its 285 ms.
const qreal kSpringOmega = 2 * std::numbers::pi / kSpringResponse;
const qreal kSpringSettle = std::log(1000.0) / (kSpringDamping * kSpringOmega);

qreal springStep(qreal progress)
{
    // The spring's own end lies within 0.1 % of 1; land exactly there.
    if (progress >= 1) return 1;
    const qreal t = progress * kSpringSettle;
    // An underdamped spring swings slower than its natural rate. The root needs a damping below 1;
    // at exactly 1 this would be zero and the division below would fail.
    const qreal dampedOmega = kSpringOmega * std::sqrt(1 - kSpringDamping * kSpringDamping);
    const qreal decay = std::exp(-kSpringDamping * kSpringOmega * t);
    return 1
        - decay
        * (std::cos(dampedOmega * t)
            + kSpringDamping * kSpringOmega / dampedOmega * std::sin(dampedOmega * t));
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
    animation_->setDuration(static_cast<int>(std::lround(kSpringSettle * 1000)));
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        knobPosition_ = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // Stopped before the visibility check, so a running animation can't overwrite the position
        // set for a hidden switch.
        animation_->stop();
        // Nobody would see a hidden switch move, so it jumps straight to the end and is right when
        // first shown.
        if (!isVisible()) {
            knobPosition_ = on ? 1.0 : 0.0;
            return;
        }
        // Starts from where the knob is now, so a toggle in mid-flight turns it round without a
        // jump.
        animation_->setStartValue(knobPosition_);
        animation_->setEndValue(on ? 1.0 : 0.0);
        animation_->start();
    });
}

QSize KSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int titleWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + int(kRowSpacing);
    // A title 60 wide gives 70 + 52 = 122. paintEvent() then puts the track at 88 and leaves 88 -
    // 20 - 8 = 60 for the title, so nothing is cut.
    const int width = titleWidth + int(kMinimumGap + kRowSpacing + kTrackWidth);
    return { width, std::max(int(kTrackHeight), metrics.height()) };
}

QSize KSwitch::minimumSizeHint() const
{
    return { int(kTrackWidth), sizeHint().height() };
}

void KSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);

    const QRectF track(
        width() - kTrackWidth, std::round((height() - kTrackHeight) / 2), kTrackWidth, kTrackHeight);
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(kColor(Token::textPrimary));
        // Spacing, the flexible space and spacing again lie between the title and the switch.
        const QRectF titleRect(
            0, 0, std::max<qreal>(0, track.left() - 2 * kRowSpacing - kMinimumGap), height());
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(titleRect.width())));
    }

    // The spring may overshoot a little; colours take the nearer end, the knob follows the spring.
    const qreal t = knobPosition_;
    painter.fillPath(capsulePath(track),
        blendColors(kColor(Token::inputBorder), kColor(Token::primaryFill), std::clamp(t, 0.0, 1.0)));
    // The travel is 34 - 16 - 4 = 14, so the knob's centre runs from 10 to 24 points past the
    // track's left edge.
    const qreal travel = kTrackWidth - kKnobDiameter - 2 * kKnobInset;
    const QPointF centre(track.left() + kKnobInset + kKnobDiameter / 2 + travel * t, track.center().y());
    paintSoftShadow(
        painter,
        [&](qreal grow) {
            QPainterPath knob;
            knob.addEllipse(centre, kKnobDiameter / 2 + grow, kKnobDiameter / 2 + grow);
            return knob;
        },
        QColor::fromRgbF(0, 0, 0, 0.18f), 1, QPointF(0, 0.5));
    QPainterPath knob;
    knob.addEllipse(centre, kKnobDiameter / 2, kKnobDiameter / 2);
    painter.fillPath(
        knob, blendColors(kColor(Token::appBackground), kColor(Token::onPrimary), std::clamp(t, 0.0, 1.0)));
}

} // namespace tavelo
