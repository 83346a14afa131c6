#pragma once

#include "project/EditSettings.h"

#include <QUuid>
#include <QWidget>

#include <optional>

namespace tavelo {

class EditorModel;

// Chooses what a zoom shows: the still picture of the recording under the zoom (a plain fill until
// the editor has made it), dimmed outside a white frame the size of the zoomed-in view. A press or
// drag anywhere moves the zoom's focus to the pointer, as two changes of the settings: first the
// focus across, then the focus down. As wide as it is given and as high as the recording's shape
// asks.
class ZoomFocusPicker : public QWidget {
    Q_OBJECT
public:
    explicit ZoomFocusPicker(EditorModel& model, QWidget* parent = nullptr);

    // The zoom region it edits, by id; a null id or one no region carries draws no frame and
    // takes no drags.
    QUuid zoom() const { return zoom_; }
    void setZoom(const QUuid& id);

    // Width over height of the picture.
    double aspect() const { return aspect_; }

    // Where the frame is drawn now; empty without a zoom or without an area.
    QRectF frameRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<ZoomRegion> region() const;
    void moveFocusTo(QPointF location);

    EditorModel& model_;
    QUuid zoom_;
    double aspect_;
    bool dragging_ = false;
};

} // namespace tavelo
