#pragma once

#include <QWidget>

namespace tavelo {

class KSlider;
class KText;

// A muted 12-point title in a 92-point column, then a KSlider (16-point thumb) over the rest of the
// width. No value text.
class SliderRow : public QWidget {
    Q_OBJECT
public:
    SliderRow(const QString& title, double lower, double upper, QWidget* parent = nullptr);

    double value() const;
    void setValue(double value);
    KSlider* slider() const { return slider_; }

signals:
    void valueChanged(double value);

private:
    KText* title_;
    KSlider* slider_;
};

} // namespace tavelo
