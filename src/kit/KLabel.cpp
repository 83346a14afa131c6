#include "kit/KLabel.h"

#include <QPainter>

namespace tavelo {

KLabel::KLabel(const QString& symbol, const QString& title, const QFont& font, Token token, QWidget* parent)
    : QWidget(parent)
    , label_ { symbol, title, font }
    , token_(token)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KLabel::setTitle(const QString& title)
{
    label_.title = title;
    updateGeometry();
    update();
}

void KLabel::setSymbol(const QString& symbol)
{
    label_.symbol = symbol;
    updateGeometry();
    update();
}

void KLabel::setSymbolFont(qreal pointSize, QFont::Weight weight)
{
    label_.symbolPointSize = pointSize;
    label_.symbolWeight = weight;
    label_.symbolWeightSet = true;
    updateGeometry();
    update();
}

void KLabel::setToken(Token token, qreal opacity)
{
    token_ = token;
    opacity_ = opacity;
    fixedColor_ = QColor();
    update();
}

void KLabel::setFixedColor(const QColor& color)
{
    fixedColor_ = color;
    update();
}

QSize KLabel::sizeHint() const
{
    return label_.naturalSize().toSize();
}

QSize KLabel::minimumSizeHint() const
{
    KLabelStyle symbolOnly = label_;
    symbolOnly.title.clear();
    return { symbolOnly.naturalSize().toSize().width(), sizeHint().height() };
}

void KLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    label_.paint(painter, QRectF(rect()), fixedColor_.isValid() ? fixedColor_ : kColor(token_, opacity_),
        Qt::AlignLeft);
}

} // namespace tavelo
