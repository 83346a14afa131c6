#pragma once

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QScreen;

namespace tavelo {

// The full-screen overlay of the area selector: the screen dimmed, a crosshair, and the rectangle
// being dragged shown undimmed with its size. Coordinates are the overlay's own (top-left origin).
class AreaOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMinimumSide = 80; // points, both inclusive
    static QString hintText();

    // `backdrop` is what the screen showed, painted under the dimming when windows cannot be
    // see-through (no compositor); a null pixmap leaves the overlay see-through.
    explicit AreaOverlay(QPixmap backdrop = {}, QWidget* parent = nullptr);

    // Called once: with the selection on a large enough release, with nothing on Escape.
    std::function<void(std::optional<QRectF>)> onFinish;

    QRectF selection() const { return selection_; }
    // The size label's text for the selection ("640 × 360"), empty while there is none.
    QString sizeText() const;
    // Where the hint or the size label is centred.
    QPointF labelCentre() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Closed some other way (the window manager, the application quitting): a cancel.
    void closeEvent(QCloseEvent* event) override;

private:
    bool hasSelection() const;
    void finish(std::optional<QRectF> selection);

    QPixmap backdrop_;
    std::optional<QPointF> start_;
    QRectF selection_;
    bool finished_ = false;
};

// Lets the user drag out the rectangle of a screen to record.
class AreaSelector {
public:
    // Covers `screen` with the overlay and waits for the user: the rectangle in global
    // (device-independent) coordinates with a top-left origin, made integral (the smallest
    // whole-number rectangle that contains it); nothing on Escape or without a screen. One pick at
    // a time; a second while one is open returns nothing.
    static QCoro::Task<std::optional<QRect>> pick(QScreen* screen);

    // The selection `overlay` (view coordinates on a screen whose top-left is `screenOrigin`) in
    // global coordinates, made integral.
    static QRect globalRect(const QRectF& selection, QPoint screenOrigin);
    // The overlay of the pick under way, if any.
    static AreaOverlay* currentOverlay();
};

} // namespace tavelo
