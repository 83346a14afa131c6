#include "home/views/FeedbackCheckBox.h"

#include "core/Fonts.h"
#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tavelo {

namespace {

QFont titleFont()
{
    return uiFont(12);
}

} // namespace

FeedbackCheckBox::FeedbackCheckBox(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FeedbackCheckBox::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    const qreal width = kBoxSide + kSpacing + metrics.horizontalAdvance(text());
    const qreal height = std::max(kBoxSide + 2, metrics.height());
    return { int(std::ceil(width)) + 1, int(std::ceil(height)) };
}

void FeedbackCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);

    const QRectF box(0.5, std::round((height() - kBoxSide) / 2) + 0.5, kBoxSide - 1, kBoxSide - 1);
    const QPainterPath shape = continuousRoundedRect(box, 4);
    if (isChecked()) {
        painter.fillPath(shape, kColor(Token::primaryFill));
        QPainterPath tick;
        tick.moveTo(box.left() + 3.2, box.center().y() + 0.2);
        tick.lineTo(box.left() + 5.8, box.bottom() - 3.6);
        tick.lineTo(box.right() - 3, box.top() + 3.6);
        QPen pen(kColor(Token::onPrimary), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(tick, pen);
    } else {
        painter.fillPath(shape, kColor(Token::appBackground));
        painter.strokePath(shape, QPen(kColor(hovering_ ? Token::strongBorder : Token::inputBorder), 1));
    }
    if (keyboardFocus_ && hasFocus()) {
        painter.strokePath(
            continuousRoundedRect(box.adjusted(-2, -2, 2, 2), 6), QPen(kColor(Token::strongBorder), 1.5));
    }

    painter.setFont(titleFont());
    painter.setPen(kColor(Token::textMuted));
    const QRectF titleRect(kBoxSide + kSpacing, 0, width() - kBoxSide - kSpacing, height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

void FeedbackCheckBox::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    update();
}

void FeedbackCheckBox::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
}

void FeedbackCheckBox::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // The ring is for keyboard users, as on the kit's buttons.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
    update();
}

void FeedbackCheckBox::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    keyboardFocus_ = false;
    update();
}

bool FeedbackCheckBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

} // namespace tavelo
