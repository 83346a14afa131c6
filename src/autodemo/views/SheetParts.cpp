#include "autodemo/views/SheetParts.h"

#include "core/Fonts.h"
#include "home/views/RoundedFrame.h"
#include "kit/Shapes.h"
#include "kit/SlimScrollBar.h"
#include "kit/Symbols.h"
#include "project/GradientPreset.h"
#include "render/AvatarRenderer.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cstdlib>

namespace tavelo {

namespace {

// Text widgets inside a RoundedFrame leave the frame's fill showing.
void clearBase(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(palette);
}

} // namespace

SheetField makeSheetField(const QString& placeholder, bool secure, QWidget* parent)
{
    auto* frame = new RoundedFrame(Token::appBackground, Token::inputBorder, 8, parent);
    frame->setFocusStroke(Token::strongBorder);
    frame->setFixedHeight(34);
    auto* inset = new QHBoxLayout(frame);
    inset->setContentsMargins(10, 0, 10, 0);
    auto* edit = new QLineEdit(frame);
    edit->setFrame(false);
    edit->setFont(uiFont(13));
    edit->setPlaceholderText(placeholder);
    if (secure) edit->setEchoMode(QLineEdit::Password);
    clearBase(edit);
    inset->addWidget(edit);
    return { frame, edit };
}

SheetEditor makeSheetEditor(const QString& placeholder, int height, QWidget* parent)
{
    auto* frame = new RoundedFrame(Token::appBackground, Token::inputBorder, 8, parent);
    frame->setFocusStroke(Token::strongBorder);
    frame->setFixedHeight(height);
    auto* inset = new QVBoxLayout(frame);
    // The document's own 5-point margin puts the text where the placeholder is, 13 points in.
    inset->setContentsMargins(8, 8, 8, 8);
    auto* edit = new QPlainTextEdit(frame);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setFont(uiFont(13));
    edit->document()->setDocumentMargin(5);
    edit->setBackgroundVisible(false);
    edit->viewport()->setAutoFillBackground(false);
    clearBase(edit);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    makeSlimScrollBar(edit->verticalScrollBar());
    edit->setTabChangesFocus(true);
    inset->addWidget(edit);
    frame->setPlaceholder(placeholder, uiFont(13), Token::textMuted, 13);
    frame->setPlaceholderVisible(true);
    QObject::connect(edit, &QPlainTextEdit::textChanged, frame,
        [frame, edit] { frame->setPlaceholderVisible(edit->document()->isEmpty()); });
    return { frame, edit };
}

// ---- ExampleChip

ExampleChip::ExampleChip(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFont(uiFont(11));
    setCursor(Qt::PointingHandCursor);
    // Repainted as the pointer comes and goes, for the hover fill.
    setAttribute(Qt::WA_Hover);
    setToolTip(text);
    // A narrow row shortens the chips, each cut with an ellipsis, rather than overflow the sheet.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ExampleChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(text()) + 16, metrics.height() + 8 };
}

QSize ExampleChip::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(QStringLiteral("Invite…")) + 16, metrics.height() + 8 };
}

void ExampleChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.85 : 1.0);
    painter.fillPath(
        capsulePath(QRectF(rect())), kColor(underMouse() ? Token::secondaryFill : Token::mutedFill));
    painter.setPen(kColor(Token::textMuted));
    painter.setFont(font());
    const QRectF label = QRectF(rect()).adjusted(8, 0, -8, 0);
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
        QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, label.width()));
}

// ---- ProviderCard

ProviderCard::ProviderCard(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent)
    , title_(title)
    , subtitle_(subtitle)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProviderCard::setChosen(bool chosen)
{
    if (chosen_ == chosen) return;
    chosen_ = chosen;
    update();
}

QSize ProviderCard::sizeHint() const
{
    const QFontMetrics titleMetrics(uiFont(12, QFont::DemiBold));
    const QFontMetrics subtitleMetrics(uiFont(10.5));
    const int width
        = std::max(titleMetrics.horizontalAdvance(title_), subtitleMetrics.horizontalAdvance(subtitle_));
    return { width + 20, titleMetrics.height() + 2 + subtitleMetrics.height() + 20 };
}

void ProviderCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.85 : 1.0);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(bounds, 8);
    painter.fillPath(shape, chosen_ ? kColor(Token::mutedFill, 0.6) : kColor(Token::cardFill));
    painter.strokePath(shape, QPen(chosen_ ? kColor(Token::textPrimary, 0.5) : kColor(Token::border), 1));
    const QFont titleFont = uiFont(12, QFont::DemiBold);
    const QFont subtitleFont = uiFont(10.5);
    const QRectF content = QRectF(rect()).adjusted(10, 10, -10, -10);
    const qreal titleHeight = QFontMetricsF(titleFont).height();
    painter.setFont(titleFont);
    painter.setPen(kColor(Token::textPrimary));
    painter.drawText(QRectF(content.left(), content.top(), content.width(), titleHeight),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
    painter.setFont(subtitleFont);
    painter.setPen(kColor(Token::textMuted));
    painter.drawText(QRectF(content.left(), content.top() + titleHeight + 2, content.width(),
                         QFontMetricsF(subtitleFont).height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, subtitle_);
}

// ---- OptionsHeader

OptionsHeader::OptionsHeader(QWidget* parent)
    : QAbstractButton(parent)
{
    setText(QStringLiteral("Options"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OptionsHeader::setOpen(bool open)
{
    if (open_ == open) return;
    open_ = open;
    update();
}

QSize OptionsHeader::sizeHint() const
{
    return { 300, int(QFontMetricsF(uiFont(13, QFont::Medium)).height()) + 4 };
}

void OptionsHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.85 : 1.0);
    const qreal middle = height() / 2.0;
    const qreal side = symbolSide(10);
    qreal x = 0;
    paintSymbol(painter, open_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
        QRectF(x, middle - side / 2, side, side), kColor(Token::textPrimary), QFont::DemiBold);
    x += side + 6;
    const QFont titleFont = uiFont(13, QFont::Medium);
    painter.setFont(titleFont);
    painter.setPen(kColor(Token::textPrimary));
    const qreal titleWidth = QFontMetricsF(titleFont).horizontalAdvance(text());
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += titleWidth + 6;
    painter.setFont(uiFont(12));
    painter.setPen(kColor(Token::textMuted));
    painter.drawText(QRectF(x, 0, width() - x, height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QStringLiteral("Voice, presenter, captions, background, format"));
}

// ---- PresenterButton

PresenterButton::PresenterButton(int preset, QWidget* parent)
    : QAbstractButton(parent)
    , preset_(preset)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(42, 42);
    setAccessibleName(QStringLiteral("Presenter %1").arg(preset + 1));
}

void PresenterButton::setChosen(bool chosen)
{
    if (chosen_ == chosen) return;
    chosen_ = chosen;
    update();
}

void PresenterButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    // The chosen face shrinks inside its ring.
    const QRectF face = chosen_ ? bounds.adjusted(2, 2, -2, -2) : bounds;
    QPainterPath circle;
    circle.addEllipse(face);
    painter.save();
    painter.setClipPath(circle);
    painter.fillPath(circle, kColor(Token::mutedFill));
    const QImage image = AvatarRenderer::avatarThumbnail(preset_);
    if (!image.isNull()) painter.drawImage(face, image);
    painter.restore();
    if (chosen_)
        painter.strokePath(
            [&] {
                QPainterPath ring;
                ring.addEllipse(bounds.adjusted(0.75, 0.75, -0.75, -0.75));
                return ring;
            }(),
            QPen(kColor(Token::textPrimary), 1.5));
}

// ---- Fold

Fold::Fold(QWidget* target)
    : QObject(target)
    , target_(target)
    , animation_(new QVariantAnimation(this))
    , open_(!target->isHidden())
{
    animation_->setDuration(150);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { target_->setMaximumHeight(qRound(value.toReal())); });
    connect(animation_, &QVariantAnimation::finished, this, &Fold::settle);
}

bool Fold::isMoving() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

qreal Fold::openHeight() const
{
    const int width = target_->width();
    if (target_->hasHeightForWidth() && width > 0) return target_->heightForWidth(width);
    return target_->sizeHint().height();
}

void Fold::setOpen(bool open)
{
    if (open_ == open) return;
    open_ = open;
    const qreal from = target_->isHidden() ? 0 : target_->height();
    animation_->stop();
    if (!target_->window()->isVisible()) {
        settle();
        return;
    }
    target_->setMaximumHeight(qRound(from));
    target_->show();
    animation_->setStartValue(from);
    animation_->setEndValue(open ? openHeight() : 0.0);
    animation_->start();
}

void Fold::settle()
{
    target_->setMaximumHeight(QWIDGETSIZE_MAX);
    target_->setVisible(open_);
}

// ---- SidewaysStrip

SidewaysStrip::SidewaysStrip(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

void SidewaysStrip::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // A touchpad gives pixels; a wheel gives eighths of a degree, 120 to a notch (some 40 points).
    const QPoint delta = pixels.isNull() ? angle / 3 : pixels;
    const int along = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    const int before = bar->value();
    bar->setValue(before - along);
    // At either end the wheel goes on to scroll the form.
    if (bar->value() == before)
        event->ignore();
    else
        event->accept();
}

} // namespace tavelo
