#pragma once

#include "editor/views/InspectorTab.h"

#include <QAbstractButton>
#include <QList>

namespace tavelo {

class KButton;
class KColorRow;
class KGradientSwatch;
class KHint;
class KSection;
class KSelect;
class KSwitch;
class SliderRow;
class ZoomFocusPicker;

// The inspector's Look tab: the background behind the recording, its frame, the cursor, and the
// zooms (the selected zoom's level and focus, or the level new zooms get). Escape, while a zoom is
// selected, ends its editing as "Done" does.
class LookTab : public InspectorTab {
    Q_OBJECT
public:
    explicit LookTab(EditorModel& model, QWidget* parent = nullptr);

    KSelect* backgroundKindChoice() const { return kind_; }
    QList<KGradientSwatch*> swatches() const { return swatches_; }
    KColorRow* solidColorRow() const { return solidColor_; }
    KButton* imageButton() const { return image_; }
    KHint* imageHint() const { return imageHint_; }
    KHint* blurHint() const { return blurHint_; }
    SliderRow* paddingRow() const { return padding_; }
    SliderRow* shadowRow() const { return shadow_; }
    SliderRow* cornerRadiusRow() const { return cornerRadius_; }

    KSwitch* showCursorSwitch() const { return showCursor_; }
    SliderRow* cursorSizeRow() const { return cursorSize_; }
    SliderRow* cursorSmoothingRow() const { return cursorSmoothing_; }
    KHint* pointerNote() const { return pointerNote_; }

    KButton* addAtPlayheadButton() const { return addAtPlayhead_; }
    KButton* addFromClicksButton() const { return addFromClicks_; }
    // The editor of the selected zoom, shown while a zoom of the list is selected.
    QWidget* selectedZoomEditor() const { return selectedForm_; }
    SliderRow* zoomLevelRow() const { return zoomLevel_; }
    ZoomFocusPicker* focusPicker() const { return picker_; }
    KButton* doneButton() const { return done_; }
    KButton* removeButton() const { return remove_; }
    // The editor while no zoom is selected.
    QWidget* newZoomEditor() const { return unselectedForm_; }
    SliderRow* newZoomLevelRow() const { return newZoomLevel_; }
    KHint* zoomCountHint() const { return zoomCount_; }
    KButton* removeAllButton() const { return removeAll_; }

private:
    KSection* makeBackground();
    KSection* makeCursor();
    KSection* makeZoom();
    void refresh();

    KSelect* kind_;
    QWidget* swatchRow_;
    QList<KGradientSwatch*> swatches_;
    KColorRow* solidColor_;
    KButton* image_;
    KHint* imageHint_;
    KHint* blurHint_;
    SliderRow* padding_;
    SliderRow* shadow_;
    SliderRow* cornerRadius_;
    KSwitch* showCursor_;
    SliderRow* cursorSize_;
    SliderRow* cursorSmoothing_;
    KHint* pointerNote_;
    KButton* addAtPlayhead_;
    KButton* addFromClicks_;
    QWidget* selectedForm_;
    SliderRow* zoomLevel_;
    ZoomFocusPicker* picker_;
    KButton* done_;
    KButton* remove_;
    QWidget* unselectedForm_;
    SliderRow* newZoomLevel_;
    KHint* zoomCount_;
    KButton* removeAll_;
};

} // namespace tavelo
