#pragma once

#include <QWidget>

namespace tavelo {

// A continuous horizontal slider over a closed range: a 6-point track, the filled part up to the
// thumb's centre, and a round thumb `thumb` points across. A press or drag anywhere sets the value
// from the pointer's position; there is no stepping and nothing happens on release. A value
// outside the range is drawn at the nearer end and kept until the user drags.
class KSlider : public QWidget {
    Q_OBJECT
public:
    KSlider(double lower, double upper, qreal thumb = 16, QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    void setRange(double lower, double upper);
    qreal thumb() const { return thumb_; }

    // The geometry and the drag formula, for a slider `width` points wide.
    static qreal usableWidth(qreal width, qreal thumb);
    static double span(double lower, double upper);
    static double fraction(double value, double lower, double upper);
    static double valueAt(qreal x, qreal width, qreal thumb, double lower, double upper);
    // Where the thumb's leading edge lies.
    static qreal thumbOffset(double value, double lower, double upper, qreal width, qreal thumb);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Sent for every change the user makes by pressing or dragging.
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void dragTo(qreal x);

    double value_ = 0;
    double lower_;
    double upper_;
    qreal thumb_;
};

} // namespace tavelo
