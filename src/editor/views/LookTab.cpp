/*
 * Builds the rows of three sections once, then only shows, hides and fills them. Data goes round
 * in a loop: a row's signal changes one field through edit() or calls the model, the model
 * announces the change, and refresh() writes the model's state back into the rows. A change made
 * elsewhere in the editor comes in the same way. refresh() reaches through the row pointers, so
 * the three make methods have to run before it.
 */
#include "editor/views/LookTab.h"

#include "editor/EditorModel.h"
#include "editor/InspectorEdits.h"
#include "editor/views/ZoomFocusPicker.h"
#include "kit/KButton.h"
#include "kit/KColorRow.h"
#include "kit/KGradientSwatch.h"
#include "kit/KHint.h"
#include "kit/KSection.h"
#include "kit/KSelect.h"
#include "kit/KSwitch.h"
#include "kit/Shapes.h"
#include "kit/SliderRow.h"
#include "kit/Tokens.h"
#include "project/GradientPreset.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavelo {

namespace {

using Variant = KButtonStyle::Variant;
using Size = KButtonStyle::Size;

constexpr int kSwatchHeight = 34;

// The layout decides the width: the button stretches sideways and keeps its own height. An empty
// symbol or title stands for none; refresh() fills in the title of image_ later.
KButton* wideButton(const QString& symbol, const QString& title, Variant variant, QWidget* parent)
{
    auto* button = new KButton(symbol, title, KButtonStyle { variant, Size::small }, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Space belongs to playback: a focused button would take it.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A column of rows 12 points apart, like a section's own.
QVBoxLayout* rowsOf(QWidget* holder)
{
    auto* rows = new QVBoxLayout(holder);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    return rows;
}

// Equal stretch shares the width evenly as long as neither widget needs more: 208 points less the
// gap of 8 gives 100 each. The row has no parent yet, and the caller has to pass it to
// addLayout(), which takes ownership.
QHBoxLayout* pairOf(QWidget* first, QWidget* second)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(first, 1, Qt::AlignVCenter);
    row->addWidget(second, 1, Qt::AlignVCenter);
    return row;
}

} // namespace

// --- LookTab ---

LookTab::LookTab(EditorModel& model, QWidget* parent)
    : InspectorTab(model, parent)
{
    addSection(makeBackground());
    addSection(makeCursor());
    addSection(makeZoom());

    // Selecting another zoom leaves the settings as they are, so that signal is needed too:
    // without it the zoom forms would not swap. The braced list compiles only while both signals
    // have the same signature.
    for (auto signal : { &EditorModel::settingsChanged, &EditorModel::selectedZoomChanged })
        connect(&model, signal, this, &LookTab::refresh);
    // No signal has come yet. Without this first call the rows of all background kinds and both
    // zoom forms would show together.
    refresh();
}

KSection* LookTab::makeBackground()
{
    auto* section = new KSection(tr("Background"), this);

    // Each value is the enum's number: selectionChanged hands it back to be cast to
    // BackgroundKind, and refresh() passes the same number to setSelection(). The order here is
    // only the order shown.
    QList<KOption> kinds {
        { int(BackgroundKind::gradient), tr("Gradient") },
        { int(BackgroundKind::solid), tr("Colour") },
        { int(BackgroundKind::image), tr("Image / GIF") },
        { int(BackgroundKind::blur), tr("Match video") },
        { int(BackgroundKind::none), tr("None") },
    };
    kind_ = new KSelect(kinds, section);
    kind_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(kind_, &KSelect::selectionChanged, this, [this](const QVariant& value) {
        edit([&](EditSettings& s) { s.backgroundKind = BackgroundKind(value.toInt()); });
    });
    section->addWidget(kind_);

    swatchRow_ = new QWidget(section);
    auto* swatches = new QHBoxLayout(swatchRow_);
    swatches->setContentsMargins(0, 0, 0, 0);
    swatches->setSpacing(8);
    // The swatch's place in gradientPresets() is what gradientIndex stores, so moving a preset
    // within that list changes the gradient of settings that already hold an index.
    for (int i = 0; i < int(gradientPresets().size()); ++i) {
        auto* swatch = new KGradientSwatch(i, gradientPresets()[std::size_t(i)].from.color(),
            gradientPresets()[std::size_t(i)].to.color(), gradientPresets()[std::size_t(i)].name, swatchRow_);
        swatch->setFixedHeight(kSwatchHeight);
        connect(swatch, &QAbstractButton::clicked, this,
            [this, i] { edit([&](EditSettings& s) { s.gradientIndex = i; }); });
        swatches->addWidget(swatch, 1, Qt::AlignVCenter);
        swatches_.append(swatch);
    }
    section->addWidget(swatchRow_);

    solidColor_ = new KColorRow(tr("Colour"), model().settings().solidColor.color(), false, section);
    connect(solidColor_, &KColorRow::colorChanged, this, [this](const QColor& color) {
        edit([&](EditSettings& s) { s.solidColor = RGBA::fromColor(color); });
    });
    section->addWidget(solidColor_);

    image_ = wideButton(QStringLiteral("photo"), {}, Variant::outline, section);
    connect(image_, &QAbstractButton::clicked, this, [this] { model().chooseBackgroundImage(); });
    section->addWidget(image_);
    imageHint_ = new KHint(tr("GIFs play in a loop behind your recording."), section);
    section->addWidget(imageHint_);
    blurHint_ = new KHint(
        tr("Uses a soft, blurred copy of your recording, so the backdrop always matches the video."),
        section);
    section->addWidget(blurHint_);

    // refresh() passes on the stored value unclamped, so a padding of 0.3 would reach setValue()
    // as 0.3 although this row ends at 0.2. The same goes for the other sliders.
    padding_ = new SliderRow(tr("Padding"), 0, 0.2, section);
    connect(padding_, &SliderRow::valueChanged, this,
        [this](double value) { edit([&](EditSettings& s) { s.padding = value; }); });
    section->addWidget(padding_);
    shadow_ = new SliderRow(tr("Shadow"), 0, 1, section);
    connect(shadow_, &SliderRow::valueChanged, this,
        [this](double value) { edit([&](EditSettings& s) { s.shadow = value; }); });
    section->addWidget(shadow_);
    cornerRadius_ = new SliderRow(tr("Corner radius"), 0, 80, section);
    connect(cornerRadius_, &SliderRow::valueChanged, this,
        [this](double value) { edit([&](EditSettings& s) { s.cornerRadius = value; }); });
    section->addWidget(cornerRadius_);
    return section;
}

KSection* LookTab::makeCursor()
{
    auto* section = new KSection(tr("Cursor"), this);
    showCursor_ = new KSwitch(tr("Show cursor"), section);
    // Qt emits clicked for a press, not when code changes the checked state. That matters because
    // refresh() may show the switch off while s.showCursor is true, and this must not overwrite
    // the stored choice.
    connect(showCursor_, &QAbstractButton::clicked, this,
        [this](bool on) { edit([&](EditSettings& s) { s.showCursor = on; }); });
    section->addWidget(showCursor_);
    cursorSize_ = new SliderRow(tr("Size"), 0.8, 4, section);
    connect(cursorSize_, &SliderRow::valueChanged, this,
        [this](double value) { edit([&](EditSettings& s) { s.cursorSize = value; }); });
    section->addWidget(cursorSize_);
    cursorSmoothing_ = new SliderRow(tr("Smoothing"), 0, 1, section);
    connect(cursorSmoothing_, &SliderRow::valueChanged, this,
        [this](double value) { edit([&](EditSettings& s) { s.cursorSmoothing = value; }); });
    section->addWidget(cursorSmoothing_);
    pointerNote_ = new KHint({}, section);
    section->addWidget(pointerNote_);
    return section;
}

// Makes two forms for the one place below the add buttons; refresh() shows one of them at a time.
// The add buttons belong to neither, so they stay in view with or without a selection.
KSection* LookTab::makeZoom()
{
    auto* section = new KSection(tr("Zoom"), this);

    addAtPlayhead_ = wideButton(QStringLiteral("plus"), tr("Add at playhead"), Variant::outline, section);
    connect(addAtPlayhead_, &QAbstractButton::clicked, this, [this] { model().addZoomAtPlayhead(); });
    addFromClicks_ = wideButton({}, tr("Add from clicks"), Variant::outline, section);
    addFromClicks_->setToolTip(tr("Add zooms where you clicked. Zooms you already have are kept."));
    connect(addFromClicks_, &QAbstractButton::clicked, this, [this] { model().addZoomsFromClicks(); });
    section->addLayout(pairOf(addAtPlayhead_, addFromClicks_));

    // The selected zoom: its level and focus.
    selectedForm_ = new QWidget(section);
    auto* selected = rowsOf(selectedForm_);
    zoomLevel_ = new SliderRow(tr("Zoom level"), 1.2, 4, selectedForm_);
    connect(zoomLevel_, &SliderRow::valueChanged, this, [this](double value) {
        edit([&](EditSettings& s) {
            // The zoom is looked up anew at each change, in the settings being edited, because its
            // position can shift when others are added or removed. If the selected zoom is not in
            // the list, the change is dropped.
            if (const auto index = zoomIndex(s, model().selectedZoom())) s.zooms[*index].scale = value;
        });
    });
    selected->addWidget(zoomLevel_);
    picker_ = new ZoomFocusPicker(model(), selectedForm_);
    selected->addWidget(picker_);
    selected->addWidget(new KHint(tr("Drag the frame to choose what the zoom shows."), selectedForm_));
    done_ = wideButton(QStringLiteral("checkmark"), tr("Done"), Variant::primary, selectedForm_);
    connect(done_, &QAbstractButton::clicked, this, [this] { model().setSelectedZoom({}); });
    // Escape ends the zoom's editing wherever the focus is in the window, but only while this button
    // is shown: with no zoom selected the key is left to others.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), done_);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, done_, &QAbstractButton::click);
    remove_ = wideButton(QStringLiteral("trash"), tr("Remove"), Variant::outline, selectedForm_);
    connect(remove_, &QAbstractButton::clicked, this, [this] { model().removeSelectedZoom(); });
    selected->addLayout(pairOf(done_, remove_));
    section->addWidget(selectedForm_);

    // No zoom selected: the level new zooms get.
    unselectedForm_ = new QWidget(section);
    auto* unselected = rowsOf(unselectedForm_);
    newZoomLevel_ = new SliderRow(tr("New zoom level"), 1.2, 4, unselectedForm_);
    // Writes only zoomScale: zooms already in the list keep their own scale. Both level rows run
    // from 1.2 to 4, so a level set here also fits the other row.
    connect(newZoomLevel_, &SliderRow::valueChanged, this,
        [this](double value) { edit([&](EditSettings& s) { s.zoomScale = value; }); });
    unselected->addWidget(newZoomLevel_);
    zoomCount_ = new KHint({}, unselectedForm_);
    unselected->addWidget(zoomCount_);
    removeAll_ = wideButton({}, tr("Remove all zooms"), Variant::ghost, unselectedForm_);
    connect(removeAll_, &QAbstractButton::clicked, this, [this] { model().removeAllZooms(); });
    unselected->addWidget(removeAll_);
    section->addWidget(unselectedForm_);
    return section;
}

// Fills the value rows even while they are hidden, so a row is up to date the moment it appears.
void LookTab::refresh()
{
    const EditSettings& s = model().settings();

    kind_->setSelection(int(s.backgroundKind));
    swatchRow_->setVisible(s.backgroundKind == BackgroundKind::gradient);
    // An index without a swatch leaves them all unchosen. as_const keeps the loop from detaching
    // the list.
    for (KGradientSwatch* swatch : std::as_const(swatches_))
        swatch->setChosen(swatch->index() == s.gradientIndex);
    solidColor_->setVisible(s.backgroundKind == BackgroundKind::solid);
    solidColor_->setColor(s.solidColor.color());
    image_->setVisible(s.backgroundKind == BackgroundKind::image);
    imageHint_->setVisible(s.backgroundKind == BackgroundKind::image);
    image_->setText(s.backgroundImage.isEmpty() ? tr("Choose image or GIF") : tr("Change image or GIF"));
    blurHint_->setVisible(s.backgroundKind == BackgroundKind::blur);
    const bool framed = s.backgroundKind != BackgroundKind::none;
    padding_->setVisible(framed);
    shadow_->setVisible(framed);
    padding_->setValue(s.padding);
    shadow_->setValue(s.shadow);
    cornerRadius_->setValue(s.cornerRadius);

    // A pointer drawn into the picture can't be drawn again: the note says so in their place.
    const QString pointerNote = model().pointerNote();
    const bool pointer = pointerNote.isEmpty();
    pointerNote_->setText(pointerNote);
    pointerNote_->setVisible(!pointer);
    showCursor_->setEnabled(pointer);
    // With a note, the switch is off and disabled, and the size and smoothing rows are hidden,
    // even if s.showCursor is true. The setting itself is untouched, so once the note is empty the
    // user's choice shows again.
    showCursor_->setOn(s.showCursor && pointer);
    cursorSize_->setVisible(s.showCursor && pointer);
    cursorSmoothing_->setVisible(s.showCursor && pointer);
    cursorSize_->setValue(s.cursorSize);
    cursorSmoothing_->setValue(s.cursorSmoothing);

    // A selected id that is not in the list counts as no selection, so exactly one of the two
    // forms shows.
    const auto index = zoomIndex(s, model().selectedZoom());
    selectedForm_->setVisible(index.has_value());
    unselectedForm_->setVisible(!index);
    if (index) {
        const ZoomRegion& zoom = s.zooms[*index];
        zoomLevel_->setValue(zoom.scale);
        picker_->setZoom(zoom.id);
    } else {
        picker_->setZoom({});
    }
    newZoomLevel_->setValue(s.zoomScale);
    zoomCount_->setText(zoomCountText(s.zooms.size()));
    removeAll_->setVisible(!s.zooms.empty());
}

} // namespace tavelo
