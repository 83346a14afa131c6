#pragma once

#include <QWidget>

#include <vector>

class QTimer;

namespace tavelo {

// The recording panel's level meter: white capsules that breathe with the microphone level. They
// hold no state of their own; each frame (at most about 30 a second) takes its heights from the
// clock and the level alone.
class VoiceBars : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kBarWidth = 2.5;
    static constexpr qreal kSpacing = 2.5;
    static constexpr qreal kHeight = 16;
    static constexpr int kFrameMs = 33;

    // One weight per bar.
    explicit VoiceBars(std::vector<double> shape, QWidget* parent = nullptr);

    // The panel's seven weights.
    static std::vector<double> panelShape();

    double level() const { return level_; }
    void setLevel(double level);

    // Bar `index` of weight `weight` at clock time `t` (seconds since 1 January 2001, UTC):
    // 3 points in silence, breathing with the level, which saturates at 1 / 1.4.
    static qreal barHeight(double level, double weight, double t, int index);
    // The current heights, one per bar.
    std::vector<qreal> heights() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::vector<double> shape_;
    double level_ = 0;
    QTimer* frames_;
};

} // namespace tavelo
