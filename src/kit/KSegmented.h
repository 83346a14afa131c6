#pragma once

#include "kit/KOption.h"

#include <QWidget>

class QVariantAnimation;

namespace tavelo {

// A segmented control: one segment per option in a rounded trough, the selected one on a sliding
// pill. A click selects the segment's value; the pill glides to it over 0.16 s.
class KSegmented : public QWidget {
    Q_OBJECT
public:
    explicit KSegmented(const QList<KOption>& options = {}, QWidget* parent = nullptr);

    QList<KOption> options() const { return options_; }
    void setOptions(const QList<KOption>& options);

    QVariant selection() const { return selection_; }
    // Sets the selection without animation (the caller's value changed).
    void setSelection(const QVariant& value);
    // The first segment whose value equals the selection; −1 when none does (no pill then).
    int selectedIndex() const { return indexOfSelection(options_, selection_); }

    // The rectangle of segment `index` in this widget's coordinates.
    QRectF segmentRect(int index) const;
    // Where the pill is drawn now (empty when there is none).
    QRectF pillRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose a segment whose value differs from the selection.
    void selectionChanged(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int segmentAt(QPointF pos) const;

    QList<KOption> options_;
    QVariant selection_;
    int pressed_ = -1;
    // The pill moves from segment `from_` to the selected one as `progress_` runs 0 → 1.
    int from_ = -1;
    QRectF fromRect_;
    qreal progress_ = 1;
    QVariantAnimation* animation_;
};

} // namespace tavelo
