#pragma once

#include <QColor>
#include <QColorDialog>
#include <QPointer>
#include <QWidget>

namespace tavelo {

class KText;

// A titled colour well: the title at the leading edge, a swatch at the trailing edge. Clicking the
// swatch opens a colour dialog that edits the colour live (Cancel puts the old one back); the
// dialog offers opacity only when `opacity` is true, and otherwise keeps the colour opaque.
class KColorRow : public QWidget {
    Q_OBJECT
public:
    KColorRow(const QString& title, const QColor& color, bool opacity, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool offersOpacity() const { return opacity_; }

    // Opens the dialog (what a click on the swatch does); returns it while it is open.
    QColorDialog* openPicker();
    QColorDialog* picker() const { return dialog_; }

    // The swatch's rectangle in this widget's coordinates.
    QRect swatchRect() const;

signals:
    // The user picked a colour in the dialog (or cancelled back to the first one).
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void pick(const QColor& color);

    KText* title_;
    QColor color_;
    bool opacity_;
    bool hovering_ = false;
    QPointer<QColorDialog> dialog_;
};

} // namespace tavelo
