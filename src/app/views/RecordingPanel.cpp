/*
 * Draws and drives the floating recording panel and its Stop button. Countdown, elapsed time and
 * hover progress all lead to relayOut(), which measures the content, stores the rectangles for the
 * pill, dot and text, places the child widgets and asks for a repaint; paintEvent() then draws
 * from those rectangles. The window itself keeps a fixed size and only the pill inside it grows.
 * Hovering runs an animation whose progress also fades in Stop, and a click on Stop goes straight
 * to the model.
 */
#include "app/views/RecordingPanel.h"

#include "app/AppModel.h"
#include "app/views/HudColor.h"
#include "app/views/VoiceBars.h"
#include "core/Fonts.h"
#include "core/FormatElapsed.h"
#include "kit/Compositing.h"
#include "kit/HoverTracker.h"
#include "kit/Shapes.h"
#include "kit/TabularDigits.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVariantAnimation>
#include <QWindow>

#include <cmath>

namespace tavelo {

namespace {

// Shared by measuring and painting; a different font in either place would make the text miss its
// rectangle.
QFont panelFont()
{
    return uiFont(12, QFont::DemiBold);
}

constexpr qreal kSpacing = 9;
constexpr qreal kDot = 7;

qreal lerp(qreal from, qreal to, qreal t)
{
    return from + (to - from) * t;
}

} // namespace

PanelStopButton::PanelStopButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFont(panelFont());
    setText(QStringLiteral("Stop"));
    setFocusPolicy(Qt::NoFocus);
    // Comes after the font and text are set, since sizeHint() measures both.
    setFixedSize(sizeHint());
}

void PanelStopButton::setReveal(qreal reveal)
{
    reveal_ = reveal;
    update();
}

QSize PanelStopButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // 10 points of padding at the sides, 5 above and below; a square of 8 and 5 points before the text.
    return { int(std::ceil(10 + 8 + 5 + metrics.horizontalAdvance(text()) + 10)),
        int(std::ceil(5 + std::max<qreal>(8, metrics.height()) + 5)) };
}

void PanelStopButton::paintEvent(QPaintEvent*)
{
    if (reveal_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At a reveal of 0.5 the button is drawn at half opacity and 0.9 of its size; pressed, the
    // opacity falls to 0.425.
    painter.setOpacity(reveal_ * (isDown() ? 0.85 : 1.0));
    const QPointF centre = QRectF(rect()).center();
    const qreal scale = 0.8 + 0.2 * reveal_;
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    painter.setPen(Qt::NoPen);
    painter.setBrush(hudColor(Token::danger));
    painter.drawPath(capsulePath(QRectF(rect())));
    const qreal middle = height() / 2.0;
    painter.setBrush(hudColor(Token::textPrimary));
    painter.drawPath(continuousRoundedRect(QRectF(10, middle - 4, 8, 8), 2));
    painter.setPen(hudColor(Token::textPrimary));
    painter.setFont(font());
    // 23 is the 10 of padding, 8 of the square and 5 of gap that sizeHint() adds up, so the two
    // must change together.
    painter.drawText(QRectF(23, 0, width() - 23, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

RecordingPanel::RecordingPanel(AppModel& model, QWidget* parent)
    : QWidget(
        parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , model_(model)
    , hover_(new HoverTracker(this))
    , bars_(new VoiceBars(VoiceBars::panelShape(), this))
    , stop_(new PanelStopButton(this))
    , hoverAnimation_(new QVariantAnimation(this))
{
    // Read by relayOut(), so it is set before the first layout at the end of this constructor.
    composited_ = hasCompositor();
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing deletes the panel, so whoever keeps a pointer to it needs a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tavelo recording"));
    setFixedSize(kWidth, kHeight);
    setFont(panelFont());

    // A soft spring stands in for the motion of the hover: quick, settling without overshoot.
    hoverAnimation_->setDuration(kHoverMs);
    hoverAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverProgress_ = value.toReal();
        relayOut();
    });
    connect(hover_, &HoverTracker::hoveringChanged, this, &RecordingPanel::setHovering);
    connect(stop_, &QAbstractButton::clicked, &model_, &AppModel::stopRecording);
    connect(&model_, &AppModel::countdownChanged, this, &RecordingPanel::relayOut);
    RecordingCoordinator& recorder = model_.recorder();
    connect(&recorder, &RecordingCoordinator::elapsedChanged, this, &RecordingPanel::relayOut);
    // A new level goes to the bars alone and does not cause a new layout.
    connect(&recorder, &RecordingCoordinator::levelChanged, this,
        [this, &recorder] { bars_->setLevel(recorder.level()); });
    // The signals only report changes, so the current level and layout are set once by hand.
    bars_->setLevel(recorder.level());
    relayOut();
}

QPoint RecordingPanel::placement(const QRect& available)
{
    // On a free area of 1920 × 1040 at the origin this gives x = 960 - 130 = 830 and y = 1040 - 14
    // - 56 = 970.
    return { available.x() + available.width() / 2 - kWidth / 2,
        available.y() + available.height() - kBottomMargin - kHeight };
}

void RecordingPanel::placeOn(QScreen* screen)
{
    if (!screen) return;
    // There is no window handle until the native window is created; until then the move alone
    // decides the place.
    if (windowHandle()) windowHandle()->setScreen(screen);
    move(placement(screen->availableGeometry()));
}

void RecordingPanel::present()
{
    show();
    raise();
}

QString RecordingPanel::statusText() const
{
    // Tests whether a countdown is present, not its number, so a countdown at 0 still reads
    // "Starting in 0".
    if (const auto n = model_.countdown()) return QStringLiteral("Starting in %1").arg(*n);
    return formatElapsed(model_.recorder().elapsed());
}

void RecordingPanel::setHovering(bool hovering)
{
    if (hovering == hovering_) return;
    hovering_ = hovering;
    hoverAnimation_->stop();
    // Starts from the current progress, so a pointer that leaves at 0.4 shrinks the pill from
    // there instead of making it jump.
    hoverAnimation_->setStartValue(hoverProgress_);
    hoverAnimation_->setEndValue(hovering ? 1.0 : 0.0);
    hoverAnimation_->start();
    // The Stop button's enabled state depends on hovering_ itself, so it is updated now without
    // waiting for the animation.
    relayOut();
}

void RecordingPanel::relayOut()
{
    const QFont font = panelFont();
    const QFontMetricsF metrics(font);
    const bool counting = model_.countdown().has_value();
    const QString status = statusText();
    const qreal padding = lerp(13, 10, hoverProgress_);
    const qreal height = lerp(30, 38, hoverProgress_);

    qreal content = 0;
    qreal textWidth = 0;
    // Zero during the countdown, so a hovered pill grows taller but keeps no room for Stop.
    const qreal stopShare = counting ? 0 : hoverProgress_;
    if (counting) {
        textWidth = metrics.horizontalAdvance(status);
        content = textWidth;
    } else {
        // Measured with the counterpart of the drawTabularText() call in paintEvent(), so that
        // width and drawing agree.
        textWidth = tabularTextWidth(font, status);
        content = kDot + kSpacing + textWidth + kSpacing + bars_->width()
            + stopShare * (kSpacing + stop_->width());
    }
    const qreal width = content + 2 * padding;
    // Centred in the fixed window: countdown text 80 wide without hover gives a width of 80 + 2 ×
    // 13 = 106, so the pill starts at x = 77, y = 13 and the text at x = 90.
    pill_ = QRectF((kWidth - width) / 2, (kHeight - height) / 2, width, height);
    const qreal middle = pill_.center().y();

    qreal x = pill_.left() + padding;
    if (counting) {
        dot_ = {};
        text_ = QRectF(x, pill_.top(), textWidth, height);
    } else {
        dot_ = QRectF(x, middle - kDot / 2, kDot, kDot);
        x += kDot + kSpacing;
        text_ = QRectF(x, pill_.top(), textWidth, height);
        x += textWidth + kSpacing;
    }
    bars_->setVisible(!counting);
    bars_->move(int(std::round(x)), int(std::round(middle - bars_->height() / 2.0)));
    x += bars_->width() + kSpacing;
    // Stopping is possible only while the pointer is over the panel, and never during the countdown.
    const bool stopShown = !counting && stopShare > 0;
    stop_->setVisible(stopShown);
    // Follows the pointer, not the fade: once the pointer leaves, Stop is still visible for a
    // moment but can no longer be clicked.
    stop_->setEnabled(!counting && hovering_);
    stop_->setReveal(stopShare);
    stop_->move(int(std::round(x)), int(std::round(middle - stop_->height() / 2.0)));

    // The mask is renewed with each layout because the pill changes size; it reaches one unit
    // beyond the pill so that the smoothed edge is not cut off.
    if (!composited_) {
        // Without a compositor the corners around the pill cannot be see-through: cut them away.
        setMask(QRegion(capsulePath(pill_.adjusted(-1, -1, 1, 1)).toFillPolygon().toPolygon()));
    }
    update();
}

void RecordingPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath pill = capsulePath(pill_);
    painter.fillPath(pill, hudColor(Token::canvas, 0.9));
    painter.setPen(QPen(hudColor(Token::textPrimary, 0.14), 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the outline lies inside the pill's edge.
    painter.drawPath(capsulePath(pill_.adjusted(0.5, 0.5, -0.5, -0.5)));

    painter.setFont(panelFont());
    painter.setPen(hudColor(Token::textPrimary));
    // The countdown has neither dot nor tabular digits, so it draws its text and stops here.
    if (model_.countdown()) {
        painter.drawText(text_, Qt::AlignLeft | Qt::AlignVCenter, statusText());
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(hudColor(Token::danger));
    painter.drawEllipse(dot_);
    painter.setPen(hudColor(Token::textPrimary));
    drawTabularText(painter, text_, Qt::AlignLeft | Qt::AlignVCenter, statusText());
}

void RecordingPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Remembers where the panel was grabbed: with the panel at (830, 970) and a press at (850,
    // 990) the offset is (20, 20), and moving to (900, 980) puts it at (880, 960).
    dragOffset_ = event->globalPosition().toPoint() - pos();
    event->accept();
}

void RecordingPanel::mouseMoveEvent(QMouseEvent* event)
{
    // Without a press that began on the panel, or with the left button no longer held, the move is
    // not a drag.
    if (!dragOffset_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - *dragOffset_);
    event->accept();
}

void RecordingPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of any button ends the drag; another one needs a new left press.
    dragOffset_.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace tavelo
