#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace tavelo {

// A titled on/off switch: the title at the leading edge, the 34 × 20 capsule at the trailing edge.
// The whole row takes clicks; a click flips `isOn` (QAbstractButton's checked state, reported by
// toggled()).
class KSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit KSwitch(const QString& title = {}, QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }

    // 0 (off) … 1 (on): where the knob is drawn now; it springs to the new end on every change.
    qreal knobPosition() const { return knobPosition_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal knobPosition_ = 0;
    QVariantAnimation* animation_;
};

} // namespace tavelo
