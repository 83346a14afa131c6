/*
 * Draws text in one of three ways: as a wrapped paragraph, as one line with equal-width digits, or
 * as one line cut with an ellipsis. The wrap flag is checked first, so tabular digits have no
 * effect on a paragraph. The size hints follow the same choice as paintEvent(), so setters that
 * can change the measured size call updateGeometry() as well as update().
 */
#include "kit/KText.h"

#include "kit/TabularDigits.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace tavelo {

namespace {

constexpr int kWrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

KText::KText(const QString& text, const QFont& font, Token token, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , token_(token)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KText::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void KText::setToken(Token token)
{
    token_ = token;
    update();
}

void KText::setWordWrap(bool wrap)
{
    wrap_ = wrap;
    QSizePolicy policy(QSizePolicy::Preferred, wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    // The layout asks for a height per width only if the policy says so; hasHeightForWidth() alone
    // covers the widget's side.
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void KText::setTabularDigits(bool tabular)
{
    if (tabular == tabular_) return;
    tabular_ = tabular;
    updateGeometry();
    update();
}

QSize KText::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The tabular width can be fractional, so it is rounded up, with a spare point against
    // clipping.
    if (!wrap_ && tabular_) return { int(std::ceil(tabularTextWidth(font(), text_))) + 1, metrics.height() };
    if (!wrap_) return { metrics.horizontalAdvance(text_) + 1, metrics.height() };
    // A paragraph prefers a comfortable measure; the layout asks heightForWidth for the real one.
    const int width = std::min(metrics.horizontalAdvance(text_) + 1, metrics.averageCharWidth() * 60);
    return { width, heightForWidth(width) };
}

QSize KText::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // Tabular text is drawn without an ellipsis, so it must not shrink below its full width.
    if (!wrap_ && tabular_) return sizeHint();
    if (!wrap_)
        return { std::min(metrics.horizontalAdvance(text_) + 1,
                     metrics.horizontalAdvance(QStringLiteral("…")) + 1),
            metrics.height() };
    return { metrics.averageCharWidth() * 4, metrics.height() };
}

int KText::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    if (!wrap_) return metrics.height();
    // An empty paragraph still gets one line's height. The 100000-high rectangle leaves the text
    // room to wrap freely.
    return std::max(metrics.height(),
        metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), kWrapFlags, text_).height());
}

void KText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(kColor(token_));
    if (wrap_) {
        // kWrapFlags carries AlignLeft for measuring; it is swapped here for the chosen alignment.
        painter.drawText(rect(), (kWrapFlags & ~Qt::AlignHorizontal_Mask) | alignment_, text_);
    } else if (tabular_) {
        drawTabularText(painter, rect(), alignment_ | Qt::AlignVCenter, text_);
    } else {
        const QFontMetrics metrics(font());
        painter.drawText(
            rect(), alignment_ | Qt::AlignVCenter, metrics.elidedText(text_, Qt::ElideRight, width()));
    }
}

void KText::setAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped, as paintEvent() sets its own.
    alignment_ = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void KText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}

} // namespace tavelo
