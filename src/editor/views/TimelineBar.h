#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

#include "project/EditSettings.h"

namespace tavelo {

class EditorModel;
class KButton;
class KText;
class TimelineBar;

// The seconds the lanes' width stands for: the whole recording, never less than 0.01 s so that an
// empty recording divides by nothing.
double timelineTotal(const EditorModel& model);

// The kept parts of the recording as blocks, the recorded clicks as dots, and the playhead. A press
// or drag anywhere in it scrubs: the playhead follows the pointer and the part under it is selected.
class ClipLane : public QWidget {
    Q_OBJECT
public:
    ClipLane(EditorModel& model, TimelineBar& bar, QWidget* parent = nullptr);

    // Where the block of kept segment `index` (of the settings' list) is drawn.
    QRectF partRect(int index) const;
    // The centre of the dot of recorded click `index`.
    QPointF clickDotCentre(int index) const;
    QSize sizeHint() const override { return { 400, 40 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void scrub(qreal x);

    EditorModel& model_;
    TimelineBar& bar_;
};

// The zoom regions as blocks. A block's body moves its region, its two 8-point edge handles move
// the start or the end; a press without movement selects the region and plays from just inside it.
// A click on the empty lane clears the zoom selection.
class ZoomLane : public QWidget {
    Q_OBJECT
public:
    enum class Area { body, leadingHandle, trailingHandle };

    ZoomLane(EditorModel& model, TimelineBar& bar, QWidget* parent = nullptr);

    // The body of the block of the region with `id`; empty when there is none.
    QRectF blockRect(const QUuid& id) const;
    // Whether the block shows its magnifier and scale (only blocks wider than 58 points do).
    bool showsLabel(const QUuid& id) const;
    QSize sizeHint() const override { return { 400, 26 }; }

    // What a press at `pos` takes: the region and the part of its block; none on the empty lane.
    std::optional<std::pair<QUuid, Area>> hitTest(QPointF pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF blockRect(const ZoomRegion& zoom) const;
    void dragTo(qreal globalX);

    // The drag in progress on a block: measured on the screen, since the block moves under it, and
    // always from the region as it was at the press.
    struct Drag {
        QUuid id;
        Area area = Area::body;
        qreal startGlobalX = 0;
        ZoomRegion origin;
    };

    EditorModel& model_;
    TimelineBar& bar_;
    std::optional<Drag> drag_;
    bool pressedEmpty_ = false;
};

// The strip under the preview: the transport row (play, the playhead and edit times, the zoom and
// cut buttons) over the clip lane and the zoom lane. Space plays and pauses, Ctrl+B splits.
class TimelineBar : public QWidget {
    Q_OBJECT
public:
    explicit TimelineBar(EditorModel& model, QWidget* parent = nullptr);

    // The lanes' width as they last reported it; 1 until they have been laid out.
    qreal laneWidth() const { return laneWidth_; }
    void setLaneWidth(qreal width);

    ClipLane* clipLane() const { return clipLane_; }
    ZoomLane* zoomLane() const { return zoomLane_; }
    KButton* playButton() const { return play_; }
    KButton* addZoomButton() const { return addZoom_; }
    KButton* removeZoomButton() const { return removeZoom_; }
    KButton* splitButton() const { return split_; }
    KButton* deletePartButton() const { return deletePart_; }
    KButton* restoreCutsButton() const { return restoreCuts_; }
    QString playheadText() const;
    QString editedText() const;

private:
    void refresh();

    EditorModel& model_;
    qreal laneWidth_ = 1;
    KButton* play_;
    KText* playhead_;
    KText* edited_;
    KButton* addZoom_;
    KButton* removeZoom_;
    KButton* split_;
    KButton* deletePart_;
    KButton* restoreCuts_;
    ClipLane* clipLane_;
    ZoomLane* zoomLane_;
};

} // namespace tavelo
