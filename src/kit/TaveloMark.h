#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace tavelo {

// The product mark: a screen with a play mark, drawn with strokes in the foreground colour, and
// one stroke (the recording light at its corner) in the mark's own fixed red.
class TaveloMark : public QWidget {
    Q_OBJECT
public:
    // `size` is the side of the square, in points. Hidden from accessibility: it says nothing the
    // product name beside it does not.
    explicit TaveloMark(qreal size, QWidget* parent = nullptr);

    // Draws the mark into the square `box` with `foreground` for all but its red stroke.
    static void paint(QPainter& painter, const QRectF& box, const QColor& foreground);
    // The fixed colour of the recording light.
    static QColor accent() { return QColor(0xF4, 0x3F, 0x5E); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
};

} // namespace tavelo
