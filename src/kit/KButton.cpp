/*
 * Paints a push button from its style, label and hover state. Enter, leave and enabled changes
 * meet in setHovering, which runs an animation; each step stores hoverProgress_ and repaints, and
 * paintEvent blends the fill from it. Size hints and painting build the same label description
 * from the same fields, so a change to the symbol or its font must also tell the layout through
 * updateGeometry. Subclasses replace only the label, through paintContent.
 */
#include "kit/KButton.h"

#include "core/Fonts.h"
#include "kit/KLabelStyle.h"
#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace tavelo {

KButton::KButton(KButtonStyle style, QWidget* parent)
    : QAbstractButton(parent)
    , style_(style)
    , hoverAnimation_(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    hoverAnimation_->setDuration(KButtonStyle::kHoverAnimationMs);
    hoverAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverProgress_ = value.toReal();
        update();
    });
    updateSizePolicy();
}

KButton::KButton(const QString& title, KButtonStyle style, QWidget* parent)
    : KButton(style, parent)
{
    setText(title);
}

KButton::KButton(const QString& symbol, const QString& title, KButtonStyle style, QWidget* parent)
    : KButton(title, style, parent)
{
    // Set directly, without setSymbol: a button still being built has no layout to notify.
    symbol_ = symbol;
}

void KButton::setButtonStyle(KButtonStyle style)
{
    if (style == style_) return;
    style_ = style;
    // The icon size has a fixed width and the others do not, so the policy must be renewed before
    // the layout asks again.
    updateSizePolicy();
    updateGeometry();
    update();
}

void KButton::setSymbol(const QString& symbol)
{
    symbol_ = symbol;
    updateGeometry();
    update();
}

void KButton::setSymbolFont(qreal pointSize, QFont::Weight weight)
{
    symbolPointSize_ = pointSize;
    symbolWeight_ = weight;
    // Records that a weight was chosen, so a chosen Medium can be told from the default Medium.
    symbolWeightSet_ = true;
    updateGeometry();
    update();
}

void KButton::updateSizePolicy()
{
    // The width follows the label: never wider, narrower (the title cut short) only when squeezed.
    if (style_.size == KButtonStyle::Size::icon)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QFont KButton::titleFont() const
{
    return uiFont(style_.fontSize(), QFont::Medium);
}

qreal KButton::paintOpacity() const
{
    // Disabled wins over held down; the two dimmings are never multiplied together, only each with
    // the fade.
    if (!isEnabled()) return KButtonStyle::kDisabledOpacity * fade_;
    if (isDown()) return KButtonStyle::kPressedOpacity * fade_;
    return fade_;
}

// Changes the painting only: a button faded to 0 still takes clicks and focus. Values outside 0 to
// 1 are clamped first, so 1.2 on a fully shown button counts as no change.
void KButton::setFade(qreal fade)
{
    fade = std::clamp(fade, 0.0, 1.0);
    if (fade == fade_) return;
    fade_ = fade;
    update();
}

QSize KButton::sizeHint() const
{
    const int height = static_cast<int>(style_.height());
    if (style_.fixedWidth() > 0) return { static_cast<int>(style_.fixedWidth()), height };
    KLabelStyle label { symbol_, text(), titleFont(), symbolPointSize_, symbolWeight_, symbolWeightSet_ };
    const qreal width = label.naturalSize().width() + 2 * style_.horizontalInset();
    // Rounded up so that a fraction of a point does not cut the title short: a label of 61.2 with
    // insets of 12 needs 85.2 and gets 86.
    return { static_cast<int>(std::ceil(width)), height };
}

QSize KButton::minimumSizeHint() const
{
    // The title may be cut short, but the symbol and the insets stay.
    if (style_.fixedWidth() > 0) return sizeHint();
    KLabelStyle label { symbol_, QString(), titleFont(), symbolPointSize_, symbolWeight_, symbolWeightSet_ };
    return { static_cast<int>(std::ceil(label.naturalSize().width() + 2 * style_.horizontalInset())),
        static_cast<int>(style_.height()) };
}

void KButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to everything drawn below, a subclass's paintContent included.
    painter.setOpacity(paintOpacity());

    const QRectF shapeRect = QRectF(rect());
    const QPainterPath shape = continuousRoundedRect(shapeRect, KButtonStyle::kCornerRadius);
    const QColor fill = blendColors(style_.fill(false), style_.fill(true), hoverProgress_);
    painter.fillPath(shape, fill);
    if (style_.hasOutline()) {
        // Inset by half the line so the 1-point stroke lies inside the bounds.
        painter.strokePath(continuousRoundedRect(
                               shapeRect.adjusted(0.5, 0.5, -0.5, -0.5), KButtonStyle::kCornerRadius - 0.5),
            QPen(kColor(Token::inputBorder), 1));
    }
    // Drawn after the fill and outline so it lies on top. Inset by 1 with a 1.5-point line, the
    // ring covers 0.25 to 1.75 points from the edge and stays inside the bounds.
    if (keyboardFocus_ && hasFocus()) {
        painter.strokePath(
            continuousRoundedRect(shapeRect.adjusted(1, 1, -1, -1), KButtonStyle::kCornerRadius - 1),
            QPen(kColor(Token::strongBorder), 1.5));
    }

    const qreal inset = style_.horizontalInset();
    // Only the sides are inset; the label gets the full height to centre itself in.
    paintContent(painter, shapeRect.adjusted(inset, 0, -inset, 0), style_.labelColor());
}

void KButton::paintContent(QPainter& painter, const QRectF& content, const QColor& color)
{
    KLabelStyle label { symbol_, text(), titleFont(), symbolPointSize_, symbolWeight_, symbolWeightSet_ };
    label.paint(painter, content, color);
}

void KButton::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // Show the ring only to keyboard users, not when a window hands its first button the focus.
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason;
    update();
}

void KButton::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    keyboardFocus_ = false;
    update();
}

void KButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // Entering a disabled button leaves the hover off.
    setHovering(isEnabled());
}

void KButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void KButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // A button disabled under the pointer fades back at once instead of waiting for the leave
    // event.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) setHovering(false);
}

// Clicks count only inside the rounded shape, so the bare corners of the rectangle do not press
// the button.
bool KButton::hitButton(const QPoint& pos) const
{
    return continuousRoundedRect(QRectF(rect()), KButtonStyle::kCornerRadius).contains(QPointF(pos));
}

void KButton::setHovering(bool hovering)
{
    // A repeated state must not restart a running fade.
    if (hovering == hovering_) return;
    hovering_ = hovering;
    hoverAnimation_->stop();
    // Starts from the present progress, not from 0 or 1, so a quick exit does not jump: leaving at
    // 0.4 fades from 0.4 to 0.
    hoverAnimation_->setStartValue(hoverProgress_);
    hoverAnimation_->setEndValue(hovering ? 1.0 : 0.0);
    hoverAnimation_->start();
}

} // namespace tavelo
