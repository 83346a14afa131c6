#pragma once

#include "editor/EditorModel.h"

#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace tavelo {

// The edited video as it will be exported: the player's newest frame in a rounded frame of the
// output's shape, centred in the region, with a spinner while the recording opens. Dragging the
// presenter bubble or the caption moves it; each step of the drag is written to the settings.
//
// Frames arrive in the player's one-frame slot as shared pictures; painting scales them straight
// onto the screen, so the GUI thread neither copies nor decodes anything.
class PreviewArea : public QWidget {
    Q_OBJECT
public:
    using DragTarget = EditorModel::PreviewItem;

    explicit PreviewArea(EditorModel& model, QWidget* parent = nullptr);

    // The picture's frame in this widget: the largest rectangle of the output's shape inside the
    // 24-point inset, centred.
    QRectF pictureRect() const;
    std::optional<DragTarget> dragTarget() const { return dragTarget_; }
    bool isSpinning() const;

    // The picture's drop shadow as last drawn, blurred once for the picture's size and the
    // screen's pixel ratio and reused by every paint until either changes; null before the first
    // paint.
    const QImage& shadowImage() const { return shadow_; }

    QSize sizeHint() const override { return { 960, 540 }; }
    QSize minimumSizeHint() const override { return { 200, 120 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateSpinner();
    void tellPlayerSize();
    void paintShadow(QPainter& painter, const QRectF& frame);

    EditorModel& model_;
    std::optional<DragTarget> dragTarget_;
    // The press in the picture's own points; none when no button is down.
    std::optional<QPointF> pressPoint_;
    // The pointer has moved far enough from the press for the press to be a drag.
    bool dragging_ = false;
    QVariantAnimation* spinner_;
    qreal spinnerAngle_ = 0;
    QImage shadow_;
    QSizeF shadowFrameSize_;
};

} // namespace tavelo
