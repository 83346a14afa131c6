#pragma once

#include "editor/EditorModel.h"
#include "editor/InspectorEdits.h"
#include "editor/views/InspectorTab.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>

class QScrollArea;

namespace tavelo {

class KButton;
class KColorRow;
class KHint;
class KSection;
class KSegmented;
class KSelect;
class KSwitch;
class SliderRow;

// The hundred preset presenters in five columns, each a round picture, the chosen one ringed. Only
// the cells that are on screen are drawn; their pictures are made on the worker threads the first
// time they are needed and kept for the rest of the run, so opening the tab never waits for them.
// A placeholder fill stands in until a picture is there (or when it cannot be made).
class AvatarGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    static constexpr qreal kPadding = 8;
    static constexpr qreal kSpacing = 6;

    explicit AvatarGrid(QWidget* parent = nullptr);

    std::int64_t selectedIndex() const { return selected_; }
    void setSelectedIndex(std::int64_t index);

    // The cell of preset `index` (0…99) in this widget's coordinates; empty for any other index.
    QRectF cellRect(int index) const;
    // The preset under `pos`; −1 between and outside the cells.
    int indexAt(QPointF pos) const;
    // The height that holds every row at `width`.
    static int heightFor(int width);

    // Whether the picture of preset `index` is there to draw.
    bool hasPicture(int index) const;

signals:
    // The user pressed the cell of preset `index`.
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void request(int index);

    std::int64_t selected_ = -1;
    int pressed_ = -1;
    // Presets whose picture is being made for this grid.
    QSet<int> pending_;
};

// The avatar grid in its 280-point scrolling well.
class AvatarPicker : public QWidget {
    Q_OBJECT
public:
    explicit AvatarPicker(QWidget* parent = nullptr);

    AvatarGrid* grid() const { return grid_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollArea* scroll_;
    AvatarGrid* grid_;
};

// The inspector's Presenter tab: what the bubble shows (the webcam, a preset presenter or nothing),
// its size, roundness, outline and corner, and the webcam's filter and mirroring.
class PresenterTab : public InspectorTab {
    Q_OBJECT
public:
    explicit PresenterTab(EditorModel& model, QWidget* parent = nullptr);

    KSegmented* modeChoice() const { return mode_; }
    KHint* noCameraHint() const { return noCamera_; }
    AvatarPicker* avatarPicker() const { return avatars_; }
    KHint* avatarHint() const { return avatarHint_; }
    QWidget* shapeSection() const { return shape_; }
    SliderRow* sizeRow() const { return size_; }
    SliderRow* roundnessRow() const { return roundness_; }
    SliderRow* outlineRow() const { return outline_; }
    KColorRow* outlineColorRow() const { return outlineColor_; }
    KButton* cornerButton(Corner corner) const { return corners_.value(int(corner)); }
    QWidget* webcamSection() const { return webcam_; }
    KSelect* filterChoice() const { return filter_; }
    KSwitch* mirrorSwitch() const { return mirror_; }

private:
    KSection* makePresenter();
    KSection* makeShape();
    KSection* makeWebcam();
    void refresh();

    KSegmented* mode_;
    KHint* noCamera_;
    AvatarPicker* avatars_;
    KHint* avatarHint_;
    QWidget* shape_;
    SliderRow* size_;
    SliderRow* roundness_;
    SliderRow* outline_;
    KColorRow* outlineColor_;
    QList<KButton*> corners_;
    QWidget* webcam_;
    KSelect* filter_;
    KSwitch* mirror_;
};

} // namespace tavelo
