#include "kit/KSegmented.h"

#include "core/Fonts.h"
#include "kit/Shapes.h"
#include "kit/Tokens.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace tavelo {

namespace {

constexpr qreal kInset = 3, kSpacing = 2, kSegmentHeight = 26;
constexpr qreal kTroughRadius = 9, kPillRadius = 6;
constexpr int kLabelPadding = 12;
constexpr int kAnimationMs = 160;

QFont segmentFont()
{
    return uiFont(12, QFont::Medium);
}

QRectF lerp(const QRectF& a, const QRectF& b, qreal t)
{
    const auto mix = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return { mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()) };
}

} // namespace

KSegmented::KSegmented(const QList<KOption>& options, QWidget* parent)
    : QWidget(parent)
    , options_(options)
    , animation_(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(kSegmentHeight + 2 * kInset));
    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
}

void KSegmented::setOptions(const QList<KOption>& options)
{
    options_ = options;
    animation_->stop();
    progress_ = 1;
    updateGeometry();
    update();
}

void KSegmented::setSelection(const QVariant& value)
{
    selection_ = value;
    animation_->stop();
    progress_ = 1;
    update();
}

QRectF KSegmented::segmentRect(int index) const
{
    const int count = static_cast<int>(options_.size());
    if (index < 0 || index >= count) return {};
    const qreal room = width() - 2 * kInset - kSpacing * (count - 1);
    const qreal segmentWidth = std::max<qreal>(0, room / count);
    return { kInset + index * (segmentWidth + kSpacing), kInset, segmentWidth, kSegmentHeight };
}

QRectF KSegmented::pillRect() const
{
    const int selected = selectedIndex();
    if (selected < 0) return {};
    const QRectF target = segmentRect(selected);
    if (from_ < 0 || progress_ >= 1 || fromRect_.isEmpty()) return target;
    return lerp(fromRect_, target, progress_);
}

QSize KSegmented::sizeHint() const
{
    const QFontMetrics metrics(segmentFont());
    int widest = 0;
    for (const KOption& option : options_)
        widest = std::max(widest, metrics.horizontalAdvance(option.label));
    const int count = static_cast<int>(options_.size());
    const int width = count * (widest + 2 * kLabelPadding)
        + static_cast<int>(2 * kInset + kSpacing * std::max(0, count - 1));
    return { width, static_cast<int>(kSegmentHeight + 2 * kInset) };
}

QSize KSegmented::minimumSizeHint() const
{
    const int count = static_cast<int>(options_.size());
    return { static_cast<int>(2 * kInset + kSpacing * std::max(0, count - 1)) + count * 24,
        static_cast<int>(kSegmentHeight + 2 * kInset) };
}

void KSegmented::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), kTroughRadius), kColor(Token::mutedFill));

    const int selected = selectedIndex();
    const QRectF pill = pillRect();
    if (!pill.isEmpty()) {
        paintSoftShadow(
            painter,
            [&](qreal grow) {
                return continuousRoundedRect(pill.adjusted(-grow, -grow, grow, grow), kPillRadius + grow);
            },
            QColor::fromRgbF(0, 0, 0, 0.08f), 1.5, QPointF(0, 1));
        painter.fillPath(continuousRoundedRect(pill, kPillRadius), kColor(Token::appBackground));
        painter.strokePath(continuousRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), kPillRadius - 0.5),
            QPen(kColor(Token::border), 1));
    }

    const QFont font = segmentFont();
    const QFontMetrics metrics(font);
    painter.setFont(font);
    const bool animating = from_ >= 0 && progress_ < 1;
    for (int i = 0; i < options_.size(); ++i) {
        qreal emphasis = i == selected ? 1 : 0;
        if (animating && i == selected)
            emphasis = progress_;
        else if (animating && i == from_)
            emphasis = 1 - progress_;
        painter.setPen(blendColors(kColor(Token::textMuted), kColor(Token::textPrimary), emphasis));
        const QRectF cell = segmentRect(i);
        painter.drawText(cell, Qt::AlignCenter,
            metrics.elidedText(options_[i].label, Qt::ElideRight, static_cast<int>(cell.width()) - 4));
    }
}

int KSegmented::segmentAt(QPointF pos) const
{
    // Clicks in the trough's inset or gaps go to the nearest segment, so the whole control takes them.
    if (!rect().contains(pos.toPoint()) || options_.isEmpty()) return -1;
    int best = 0;
    qreal bestDistance = std::numeric_limits<qreal>::max();
    for (int i = 0; i < options_.size(); ++i) {
        const QRectF cell = segmentRect(i);
        const qreal distance
            = pos.x() < cell.left() ? cell.left() - pos.x() : std::max<qreal>(0, pos.x() - cell.right());
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void KSegmented::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton ? segmentAt(event->position()) : -1;
}

void KSegmented::mouseReleaseEvent(QMouseEvent* event)
{
    const int index = segmentAt(event->position());
    const bool same = index >= 0 && index == pressed_;
    pressed_ = -1;
    if (!same || event->button() != Qt::LeftButton) return;
    const QVariant value = options_[index].value;
    if (value == selection_) return;
    from_ = selectedIndex();
    // Start from where the pill is drawn now, so a second click mid-way glides on smoothly.
    fromRect_ = pillRect();
    selection_ = value;
    progress_ = from_ >= 0 ? 0 : 1;
    animation_->stop();
    if (from_ >= 0) animation_->start();
    update();
    emit selectionChanged(value);
}

} // namespace tavelo
