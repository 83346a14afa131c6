#include "home/views/TutorialCard.h"

#include "core/Fonts.h"
#include "home/views/Surfaces.h"
#include "kit/KButtonStyle.h"
#include "kit/Shapes.h"
#include "kit/Symbols.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTextLayout>

namespace tavelo {

namespace {

constexpr int kInset = 12;
constexpr int kTile = 36;
constexpr int kGap = 12;
const QString kTitle = QStringLiteral("Tutorial from a link");
const QString kBadge = QStringLiteral("NEW");
const QString kText
    = QStringLiteral("Paste a link and say what to do. Tavelo clicks through, narrates and records it.");

QFont titleFont()
{
    return uiFont(13, QFont::DemiBold);
}
QFont textFont()
{
    return uiFont(12);
}

// The width left for the texts between the tile and the chevron.
qreal textWidth(int width)
{
    return width - 2 * kInset - kTile - kGap - kGap - symbolSide(11);
}

// Lays `text` out over lines of `width`; returns its height.
qreal layoutText(QTextLayout& layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

TutorialCard::TutorialCard(QWidget* parent)
    : QAbstractButton(parent)
    , dimming_(new QGraphicsOpacityEffect(this))
{
    setText(kTitle);
    setAccessibleName(kTitle);
    setAccessibleDescription(kText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    dimming_->setOpacity(KButtonStyle::kDisabledOpacity);
    dimming_->setEnabled(false);
    setGraphicsEffect(dimming_);
}

QSize TutorialCard::sizeHint() const
{
    return { 372, heightForWidth(372) };
}

int TutorialCard::heightForWidth(int width) const
{
    QTextLayout text(kText, textFont());
    const qreal column = QFontMetricsF(titleFont()).height() + 2 + layoutText(text, textWidth(width));
    return int(std::ceil(std::max<qreal>(kTile, column))) + 2 * kInset;
}

void TutorialCard::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TutorialCard::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TutorialCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) dimming_->setEnabled(!isEnabled());
    QAbstractButton::changeEvent(event);
}

void TutorialCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSurface(painter, QRectF(rect()), 12, kColor(Token::cardFill), kColor(Token::border));

    // The tile.
    const QRectF tile(kInset, (height() - kTile) / 2.0, kTile, kTile);
    painter.fillPath(continuousRoundedRect(tile, 9), kColor(Token::primaryFill));
    const qreal wand = symbolSide(15);
    paintSymbol(painter, QStringLiteral("wand.and.stars"),
        QRectF(tile.center() - QPointF(wand / 2, wand / 2), QSizeF(wand, wand)), kColor(Token::onPrimary));

    // The title with its badge, then the text.
    const qreal left = tile.right() + kGap;
    const qreal width = textWidth(this->width());
    QTextLayout text(kText, textFont());
    const qreal textHeight = layoutText(text, width);
    const QFontMetricsF titleMetrics(titleFont());
    const qreal top = (height() - (titleMetrics.height() + 2 + textHeight)) / 2;
    painter.setFont(titleFont());
    painter.setPen(kColor(Token::textPrimary));
    painter.drawText(QPointF(left, top + titleMetrics.ascent()), kTitle);

    const QFont badgeFont = uiFont(9, QFont::Bold);
    const QFontMetricsF badgeMetrics(badgeFont);
    const QRectF badge(left + titleMetrics.horizontalAdvance(kTitle) + 6,
        top + (titleMetrics.height() - (badgeMetrics.height() + 2)) / 2,
        badgeMetrics.horizontalAdvance(kBadge) + 10, badgeMetrics.height() + 2);
    painter.fillPath(capsulePath(badge), kColor(Token::mutedFill));
    painter.setFont(badgeFont);
    painter.setPen(kColor(Token::textMuted));
    painter.drawText(badge, Qt::AlignCenter, kBadge);

    painter.setPen(kColor(Token::textMuted));
    text.draw(&painter, QPointF(left, top + titleMetrics.height() + 2));

    const qreal chevron = symbolSide(11);
    paintSymbol(painter, QStringLiteral("chevron.right"),
        QRectF(this->width() - kInset - chevron, (height() - chevron) / 2, chevron, chevron),
        kColor(Token::textMuted), QFont::DemiBold);
    if (hasFocus())
        paintSurface(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 10, Qt::transparent,
            kColor(Token::strongBorder), 1.5);
}

} // namespace tavelo
