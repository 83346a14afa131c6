#include "home/views/SourceCard.h"

#include "core/Fonts.h"
#include "home/SetupRules.h"
#include "home/views/Surfaces.h"
#include "kit/Symbols.h"

#include <QPainter>

namespace tavelo {

SourceCard::SourceCard(SourceKind kind, QWidget* parent)
    : QAbstractButton(parent)
    , kind_(kind)
{
    setFixedHeight(76);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setText(sourceTexts(kind).title);
    setAccessibleName(text());
}

void SourceCard::setSelected(bool selected)
{
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void SourceCard::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SourceCard::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SourceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const QColor fill = selected_ ? kColor(Token::mutedFill)
        : hovering_               ? kColor(Token::mutedFill, 0.5)
                                  : kColor(Token::appBackground);
    paintSurface(
        painter, box, 12, fill, kColor(selected_ ? Token::textPrimary : Token::border), selected_ ? 1.5 : 1);

    const QColor ink = kColor(selected_ ? Token::textPrimary : Token::textMuted);
    const QFont titleFont = uiFont(12, QFont::Medium);
    const qreal symbol = symbolSide(18);
    const qreal titleHeight = QFontMetricsF(titleFont).height();
    const qreal top = (height() - (symbol + 8 + titleHeight)) / 2;
    paintSymbol(painter, sourceTexts(kind_).symbol, QRectF((width() - symbol) / 2, top, symbol, symbol), ink);
    painter.setFont(titleFont);
    painter.setPen(ink);
    painter.drawText(QRectF(4, top + symbol + 8, width() - 8, titleHeight), Qt::AlignCenter, text());
    if (hasFocus() && focusPolicy() != Qt::NoFocus)
        paintSurface(
            painter, box.adjusted(2, 2, -2, -2), 10, Qt::transparent, kColor(Token::strongBorder), 1.5);
}

} // namespace tavelo
