#include "home/views/RoundedFrame.h"

#include "kit/Shapes.h"

#include <QApplication>
#include <QPainter>

namespace tavelo {

RoundedFrame::RoundedFrame(Token fill, Token stroke, qreal radius, QWidget* parent)
    : QWidget(parent)
    , fill_(fill)
    , stroke_(stroke)
    , radius_(radius)
{
}

void RoundedFrame::setFocusStroke(Token token)
{
    if (!focusStroke_) {
        // Repaint the outline whenever the focus enters or leaves the frame.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if ((old && isAncestorOf(old)) || (now && isAncestorOf(now))) update();
        });
    }
    focusStroke_ = token;
    update();
}

void RoundedFrame::setPlaceholder(const QString& text, const QFont& font, Token token, qreal inset)
{
    placeholder_ = text;
    placeholderFont_ = font;
    placeholderToken_ = token;
    placeholderInset_ = inset;
    update();
}

void RoundedFrame::setPlaceholderVisible(bool visible)
{
    if (placeholderVisible_ == visible) return;
    placeholderVisible_ = visible;
    update();
}

bool RoundedFrame::hasFocusInside() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && isAncestorOf(focus);
}

void RoundedFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    painter.fillPath(continuousRoundedRect(bounds, radius_), kColor(fill_));
    const Token stroke = focusStroke_ && hasFocusInside() ? *focusStroke_ : stroke_;
    // Inset by half the line so the 1-point stroke lies inside the bounds.
    painter.strokePath(
        continuousRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5), QPen(kColor(stroke), 1));
    if (placeholderVisible_ && !placeholder_.isEmpty()) {
        painter.setFont(placeholderFont_);
        painter.setPen(kColor(placeholderToken_));
        const qreal inset = placeholderInset_;
        painter.drawText(bounds.adjusted(inset, inset, -inset, -inset),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder_);
    }
}

} // namespace tavelo
