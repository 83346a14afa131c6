#pragma once

#include <QWidget>

namespace tavelo {

// A 6-point capsule bar filled from the leading edge to `value` (meant as 0…1) of its width.
class KProgress : public QWidget {
    Q_OBJECT
public:
    explicit KProgress(QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);

    // The filled width for `value` over `width`: the value is limited to 0…1.
    static qreal fillWidth(double value, qreal width);

    QSize sizeHint() const override { return { 120, 6 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
};

} // namespace tavelo
