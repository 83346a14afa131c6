/*
 * Lets the user drag out a rectangle on a full-screen overlay and hands it to a waiting coroutine.
 * AreaSelector::pick creates the overlay, stores a callback in onFinish and suspends; the mouse
 * handlers then build up start_ and selection_, which painting reads. Release, Escape and closing
 * all end in finish, which reports one result at most. After that pick converts the selection from
 * overlay to global coordinates. currentPick is shared by all calls and keeps a second overlay
 * from opening.
 */
#include "app/views/AreaSelector.h"

#include "app/views/HudColor.h"
#include "core/Awaiters.h"
#include "core/Fonts.h"
#include "kit/Compositing.h"
#include "kit/Shapes.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace tavelo {

namespace {

// The overlay of the pick under way: one at a time.
QPointer<AreaOverlay> currentPick;

QFont labelFont()
{
    return uiFont(13, QFont::Medium);
}

// Centres the text on the given point, with 12 points of padding at the sides and 6 above and
// below; the text rectangle takes the same padding off again.
void drawLabelPill(QPainter& painter, const QString& text, QPointF centre)
{
    const QFontMetricsF metrics(labelFont());
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    const QRectF pill(centre.x() - size.width() / 2 - 12, centre.y() - size.height() / 2 - 6,
        size.width() + 24, size.height() + 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hudColor(Token::canvas, 0.8));
    painter.drawPath(continuousRoundedRect(pill, 8));
    painter.setFont(labelFont());
    painter.setPen(hudColor(Token::textPrimary));
    painter.drawText(pill.adjusted(12, 6, -12, -6), Qt::AlignCenter, text);
}

} // namespace

QString AreaOverlay::hintText()
{
    return QStringLiteral("Drag to choose the area to record  \u00B7  Esc to cancel");
}

AreaOverlay::AreaOverlay(QPixmap backdrop, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , backdrop_(std::move(backdrop))
{
    // Must be set before the native window is created, so it is decided here and not when showing.
    // With a backdrop the window stays opaque and paints the picture itself.
    if (backdrop_.isNull()) setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Choose the area to record"));
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
}

bool AreaOverlay::hasSelection() const
{
    // Decides only what is drawn: a plain click or a hairline drag keeps the hint on screen.
    // Accepting a selection takes kMinimumSide, so a 50 × 50 drag shows its size but is dropped on
    // release.
    return selection_.width() > 1 && selection_.height() > 1;
}

QString AreaOverlay::sizeText() const
{
    if (!hasSelection()) return {};
    return QStringLiteral("%1 \u00D7 %2").arg(qint64(selection_.width())).arg(qint64(selection_.height()));
}

QPointF AreaOverlay::labelCentre() const
{
    if (!hasSelection()) return QRectF(rect()).center();
    // Below the selection, but never nearer than 16 points to the bottom of the screen.
    return { selection_.center().x(), std::min<qreal>(height() - 16, selection_.bottom() + 22) };
}

void AreaOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!backdrop_.isNull()) painter.drawPixmap(rect(), backdrop_);
    const QColor dim = hudColor(Token::canvas, 0.45);
    if (!hasSelection()) {
        painter.fillRect(rect(), dim);
        drawLabelPill(painter, hintText(), labelCentre());
        return;
    }
    // Dim everything but the selection, which shows the screen as it is.
    QPainterPath outside;
    // With the odd-even rule the selection, covered by both rectangles, counts as outside the path
    // and stays undimmed.
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(QRectF(rect()));
    outside.addRect(selection_);
    painter.fillPath(outside, dim);
    painter.setPen(QPen(hudColor(Token::textPrimary), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection_.adjusted(-0.5, -0.5, 0.5, 0.5));
    drawLabelPill(painter, sizeText(), labelCentre());
}

void AreaOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    start_ = event->position();
    selection_ = {};
    update();
}

void AreaOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (!start_) return;
    const QPointF p = event->position();
    // Takes the smaller corner and absolute lengths, so a drag works in every direction: from
    // (300, 200) to (100, 250) gives a 200 × 50 rectangle at (100, 200).
    const QRectF dragged(QPointF(std::min(p.x(), start_->x()), std::min(p.y(), start_->y())),
        QSizeF(std::abs(p.x() - start_->x()), std::abs(p.y() - start_->y())));
    // The selection never leaves the screen.
    selection_ = dragged.intersected(QRectF(rect()));
    update();
}

void AreaOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !start_) return;
    if (selection_.width() >= kMinimumSide && selection_.height() >= kMinimumSide) {
        finish(selection_);
        return;
    }
    // Too small: back to the hint, ready for another drag.
    start_.reset();
    selection_ = {};
    update();
}

void AreaOverlay::keyPressEvent(QKeyEvent* event)
{
    // Every other key is swallowed, so nothing reaches the application behind the overlay.
    event->accept();
    if (event->key() == Qt::Key_Escape) finish(std::nullopt);
}

void AreaOverlay::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    finish(std::nullopt);
}

void AreaOverlay::finish(std::optional<QRectF> selection)
{
    // close() below leads to closeEvent, which calls finish again. The flag is set before anything
    // else so that this second call cannot report a cancel after a selection.
    if (finished_) return;
    finished_ = true;
    releaseKeyboard();
    // Hidden before the callback runs, so the overlay is already off the screen when the waiting
    // code goes on.
    hide();
    if (onFinish) onFinish(selection);
    close();
}

QRect AreaSelector::globalRect(const QRectF& selection, QPoint screenOrigin)
{
    const QRectF global = selection.translated(screenOrigin);
    // Rounds the edges outwards, not the size: with the origin at (1920, 0), a left edge of 10.4
    // and a width of 100.2 span 1930.4 to 2030.6, which becomes 1930 to 2031, 101 wide.
    const int left = int(std::floor(global.left()));
    const int top = int(std::floor(global.top()));
    const int right = int(std::ceil(global.left() + global.width()));
    const int bottom = int(std::ceil(global.top() + global.height()));
    return { left, top, right - left, bottom - top };
}

AreaOverlay* AreaSelector::currentOverlay()
{
    return currentPick;
}

QCoro::Task<std::optional<QRect>> AreaSelector::pick(QScreen* screen)
{
    if (!screen || currentPick) co_return std::nullopt;
    // Without a compositor the overlay cannot be see-through: it paints what the screen showed.
    QPixmap backdrop;
    // Grabbed before the overlay exists, so the overlay is not in its own backdrop.
    if (!hasCompositor()) backdrop = screen->grabWindow(0);
    auto* overlay = new AreaOverlay(backdrop);
    currentPick = overlay;
    // Copied before the wait, so the conversion afterwards does not touch the screen object, which
    // may be gone by then.
    const QRect frame = screen->geometry();
    // g++ 12 can destroy temporaries inside a co_await operand twice: make the awaiter first.
    auto finished = awaitCallback<std::optional<QRectF>>([&](auto done) {
        overlay->onFinish = std::move(done);
        overlay->setGeometry(frame);
        overlay->show();
        // The window handle exists only once the widget has a native window, hence after show().
        // The geometry is set again because changing the screen may move the window.
        if (overlay->windowHandle()) overlay->windowHandle()->setScreen(screen);
        overlay->setGeometry(frame);
        overlay->raise();
        overlay->activateWindow();
        overlay->setFocus(Qt::ActiveWindowFocusReason);
        // Escape must reach the overlay even when the window manager keeps the focus elsewhere.
        overlay->grabKeyboard();
    });
    const std::optional<QRectF> selection = co_await finished;
    // Allows the next pick at once, without waiting for the closed overlay to be deleted.
    currentPick = nullptr;
    if (!selection) co_return std::nullopt;
    co_return globalRect(*selection, frame.topLeft());
}

} // namespace tavelo
