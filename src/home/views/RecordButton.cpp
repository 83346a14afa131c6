/*
 * Paints a button's content itself: a leading symbol or a turning spinner, the title, and the key
 * at the trailing end. setSpinning() starts or stops an endless animation, whose ticks store the
 * angle and ask for a repaint, and paintContent() reads that state. The key shortcut goes through
 * the button's own click, so it takes the same path as the mouse.
 */
#include "home/views/RecordButton.h"

#include "core/Fonts.h"
#include "kit/Symbols.h"

#include <QPainter>
#include <QShortcut>
#include <QVariantAnimation>

namespace tavelo {

RecordButton::RecordButton(QWidget* parent)
    : KButton(QStringLiteral("record.circle"), QString(),
        { KButtonStyle::Variant::primary, KButtonStyle::Size::regular }, parent)
    , spin_(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A shortcut of its own: the button's setText() replaces the button's shortcut with the title's
    // mnemonic. The key clicks the button only while it can be clicked.
    auto* key = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), this);
    connect(key, &QShortcut::activated, this, [this] {
        if (isEnabled() && isVisible()) animateClick();
    });
    setCursor(Qt::PointingHandCursor);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(900);
    // A count of -1 repeats until stop(). The turn joins without a jump because 360 and 0 degrees
    // look the same.
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toReal();
        update();
    });
}

void RecordButton::setSpinning(bool spinning)
{
    if (spinning == spinning_) return;
    spinning_ = spinning;
    if (spinning)
        spin_->start();
    else
        spin_->stop();
    // No ticks follow a stop(), so this repaint is what brings the symbol back.
    update();
}

void RecordButton::paintContent(QPainter& painter, const QRectF& content, const QColor& color)
{
    const QFont font = uiFont(buttonStyle().fontSize(), QFont::Medium);
    const qreal side = symbolSide(buttonStyle().fontSize() + 1);
    // The symbol and the spinner share this square, so the title keeps its place when one replaces
    // the other.
    const QRectF lead(content.left(), content.center().y() - side / 2, side, side);
    if (spinning_) {
        // A small indeterminate spinner: three quarters of a ring, turning.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(lead.center());
        painter.rotate(angle_);
        // The stroke reaches 0.8 beyond the radius, so taking off 1.5 keeps it inside the square
        // with 0.7 to spare.
        const qreal radius = side / 2 - 1.5;
        QPen track(color, 1.6);
        track.setCapStyle(Qt::RoundCap);
        QColor faint = color;
        faint.setAlphaF(color.alphaF() * 0.25);
        painter.setPen(QPen(faint, 1.6));
        painter.drawEllipse(QPointF(), radius, radius);
        painter.setPen(track);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: this one
        // starts at the top and runs 270 degrees clockwise over the faint full ring.
        painter.drawArc(QRectF(-radius, -radius, 2 * radius, 2 * radius), 90 * 16, -270 * 16);
        painter.restore();
    } else {
        paintSymbol(painter, symbol(), lead, color, QFont::Medium);
    }
    painter.setFont(font);
    painter.setPen(color);
    const QRectF title(lead.right() + 8, content.top(), content.width() - side - 8, content.height());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, text());

    QColor keyColor = color;
    keyColor.setAlphaF(color.alphaF() * 0.6);
    painter.setFont(uiFont(11, QFont::Medium));
    painter.setPen(keyColor);
    painter.drawText(content, Qt::AlignRight | Qt::AlignVCenter, keyText());
}

} // namespace tavelo
