#include "InspectorTestSupport.h"

#include "editor/views/CaptionsTab.h"
#include "editor/views/LookTab.h"
#include "editor/views/ZoomFocusPicker.h"
#include "kit/KButton.h"
#include "kit/KColorRow.h"
#include "kit/KGradientSwatch.h"
#include "kit/KHint.h"
#include "kit/KSwitch.h"
#include "project/GradientPreset.h"
#include "support/ArtifactsFolder.h"

#include <QColorDialog>
#include <QDir>
#include <QImage>
#include <QSignalSpy>

using namespace tavelo;
using namespace tavelo::test;

namespace {

class LookTabTest : public InspectorTest {
protected:
    LookTab* look() const { return inspector->lookTab(); }
};

// Whether `widget` is shown within the tab (hidden rows and everything inside them are not).
bool shown(QWidget* widget)
{
    return widget->isVisible();
}

} // namespace

// The inspector opens on Look; switching tabs shows the chosen tab's sections and keeps every setting.
TEST_F(LookTabTest, OpensOnLookAndSwitchesTabs)
{
    open();
    EXPECT_EQ(inspector->tab(), InspectorView::Tab::look);
    const QList<KOption> options = inspector->tabBar()->options();
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0].label, "Look");
    EXPECT_EQ(options[1].label, "Presenter");
    EXPECT_EQ(options[2].label, "Captions");
    EXPECT_TRUE(shown(look()));

    const EditSettings before = editor->settings();
    chooseSegment(inspector->tabBar(), 2);
    EXPECT_EQ(inspector->tab(), InspectorView::Tab::captions);
    EXPECT_FALSE(shown(look()));
    EXPECT_TRUE(shown(inspector->captionsTab()));
    chooseSegment(inspector->tabBar(), 0);
    EXPECT_TRUE(shown(look()));
    EXPECT_EQ(editor->settings(), before);
    EXPECT_FALSE(editor->canUndo());

    // A new inspector for the project starts on Look again.
    chooseSegment(inspector->tabBar(), 1);
    InspectorView again(*editor);
    EXPECT_EQ(again.tab(), InspectorView::Tab::look);
}

// Each kind of background shows its own row; Padding and Shadow only when there is a background,
// Corner radius always.
TEST_F(LookTabTest, BackgroundRowsFollowTheKind)
{
    open();
    struct Case {
        int option;
        BackgroundKind kind;
        bool swatches, colour, image, blur, framed;
    };
    const Case cases[] = {
        { 1, BackgroundKind::solid, false, true, false, false, true },
        { 2, BackgroundKind::image, false, false, true, false, true },
        { 3, BackgroundKind::blur, false, false, false, true, true },
        { 4, BackgroundKind::none, false, false, false, false, false },
        { 0, BackgroundKind::gradient, true, false, false, false, true },
    };
    const QList<KOption> options = look()->backgroundKindChoice()->options();
    ASSERT_EQ(options.size(), 5);
    const char* labels[] = { "Gradient", "Colour", "Image / GIF", "Match video", "None" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(options[i].label, labels[i]);
    for (const Case& c : cases) {
        SCOPED_TRACE(labels[c.option]);
        choose(look()->backgroundKindChoice(), c.option);
        layOut();
        EXPECT_EQ(editor->settings().backgroundKind, c.kind);
        EXPECT_EQ(shown(look()->swatches().front()), c.swatches);
        EXPECT_EQ(shown(look()->solidColorRow()), c.colour);
        EXPECT_EQ(shown(look()->imageButton()), c.image);
        EXPECT_EQ(shown(look()->imageHint()), c.image);
        EXPECT_EQ(shown(look()->blurHint()), c.blur);
        EXPECT_EQ(shown(look()->paddingRow()), c.framed);
        EXPECT_EQ(shown(look()->shadowRow()), c.framed);
        EXPECT_TRUE(shown(look()->cornerRadiusRow()));
    }
    EXPECT_EQ(look()->imageHint()->text(), "GIFs play in a loop behind your recording.");
    EXPECT_EQ(look()->blurHint()->text(),
        "Uses a soft, blurred copy of your recording, so the backdrop always matches the video.");
}

// A swatch sets its preset; the chosen one is marked, also after a trip to another kind.
TEST_F(LookTabTest, SwatchesPickAGradient)
{
    open();
    const auto swatches = look()->swatches();
    ASSERT_EQ(swatches.size(), int(gradientPresets().size()));
    EXPECT_EQ(swatches[3]->toolTip(), gradientPresets()[3].name);
    EXPECT_TRUE(swatches[0]->isChosen());

    QTest::mouseClick(swatches[3], Qt::LeftButton);
    EXPECT_EQ(editor->settings().gradientIndex, 3);
    for (int i = 0; i < swatches.size(); ++i)
        EXPECT_EQ(swatches[i]->isChosen(), i == 3) << i;

    choose(look()->backgroundKindChoice(), 1);
    choose(look()->backgroundKindChoice(), 0);
    EXPECT_EQ(editor->settings().gradientIndex, 3);
    EXPECT_TRUE(swatches[3]->isChosen());

    // An index of no preset marks none.
    change([](EditSettings& s) { s.gradientIndex = 17; });
    for (KGradientSwatch* swatch : swatches)
        EXPECT_FALSE(swatch->isChosen());
}

// Every slider writes its own field over its own range, and nothing else.
TEST_F(LookTabTest, SlidersWriteTheirFields)
{
    open();
    change([](EditSettings& s) { s.zooms = {}; });
    struct Case {
        const char* name;
        SliderRow* row;
        double lower, upper;
        std::function<double(const EditSettings&)> field;
    };
    const Case cases[] = {
        { "Padding", look()->paddingRow(), 0, 0.2, [](const EditSettings& s) { return s.padding; } },
        { "Shadow", look()->shadowRow(), 0, 1, [](const EditSettings& s) { return s.shadow; } },
        { "Corner radius", look()->cornerRadiusRow(), 0, 80,
            [](const EditSettings& s) { return s.cornerRadius; } },
        { "Size", look()->cursorSizeRow(), 0.8, 4, [](const EditSettings& s) { return s.cursorSize; } },
        { "Smoothing", look()->cursorSmoothingRow(), 0, 1,
            [](const EditSettings& s) { return s.cursorSmoothing; } },
        { "New zoom level", look()->newZoomLevelRow(), 1.2, 4,
            [](const EditSettings& s) { return s.zoomScale; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(shown(c.row));
        EXPECT_EQ(c.row->slider()->lower(), c.lower);
        EXPECT_EQ(c.row->slider()->upper(), c.upper);
        pause();
        const EditSettings before = editor->settings();
        QSignalSpy changes(editor.get(), &EditorModel::settingsChanged);
        const double value = pressSlider(c.row, 0.3);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_DOUBLE_EQ(c.field(editor->settings()), value);
        EXPECT_GT(value, c.lower);
        // Undo takes back exactly this change.
        editor->undo();
        EXPECT_EQ(editor->settings(), before);
        EXPECT_DOUBLE_EQ(c.row->value(), c.field(before));
    }
}

// The solid colour goes through the colour well, converted to sRGB.
TEST_F(LookTabTest, ColourWellWritesTheSolidColour)
{
    open();
    choose(look()->backgroundKindChoice(), 1);
    KColorRow* row = look()->solidColorRow();
    EXPECT_FALSE(row->offersOpacity());
    QColorDialog* dialog = row->openPicker();
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(QColor(255, 0, 0));
    dialog->accept();
    const RGBA colour = editor->settings().solidColor;
    EXPECT_NEAR(colour.r, 1, 1e-3);
    EXPECT_NEAR(colour.g, 0, 1e-3);
    EXPECT_NEAR(colour.b, 0, 1e-3);
    EXPECT_NEAR(colour.a, 1, 1e-3);
}

// The image button reads "Choose" until a picture is named, "Change" after; it runs the editor's import.
TEST_F(LookTabTest, ImageButtonImportsAPicture)
{
    open();
    change([](EditSettings& s) { s.backgroundKind = BackgroundKind::image; });
    EXPECT_EQ(look()->imageButton()->text(), "Choose image or GIF");
    EXPECT_EQ(look()->imageButton()->symbol(), "photo");

    QTemporaryDir pictures;
    const QString picture = pictures.filePath("Backdrop.PNG");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "PNG"));
    world.dialogs->images.push_back(picture);
    QTest::mouseClick(look()->imageButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !editor->settings().backgroundImage.isEmpty(); }, 5000));
    EXPECT_TRUE(editor->settings().backgroundImage.startsWith("background-"));
    EXPECT_TRUE(editor->settings().backgroundImage.endsWith(".png"));
    EXPECT_EQ(look()->imageButton()->text(), "Change image or GIF");

    // Only the name counts, not whether the file is there.
    change([](EditSettings& s) { s.backgroundImage = "background-gone.gif"; });
    EXPECT_EQ(look()->imageButton()->text(), "Change image or GIF");
}

// Turning the cursor off hides its sliders and keeps their values.
TEST_F(LookTabTest, CursorSwitchHidesItsSliders)
{
    open();
    change([](EditSettings& s) {
        s.cursorSize = 2.5;
        s.cursorSmoothing = 0.3;
    });
    EXPECT_TRUE(look()->showCursorSwitch()->isOn());
    EXPECT_TRUE(shown(look()->cursorSizeRow()));
    QTest::mouseClick(look()->showCursorSwitch(), Qt::LeftButton);
    layOut();
    EXPECT_FALSE(editor->settings().showCursor);
    EXPECT_FALSE(shown(look()->cursorSizeRow()));
    EXPECT_FALSE(shown(look()->cursorSmoothingRow()));
    EXPECT_EQ(editor->settings().cursorSize, 2.5);
    EXPECT_EQ(editor->settings().cursorSmoothing, 0.3);
    QTest::mouseClick(look()->showCursorSwitch(), Qt::LeftButton);
    layOut();
    EXPECT_TRUE(editor->settings().showCursor);
    EXPECT_TRUE(shown(look()->cursorSmoothingRow()));
}

namespace {

class PointerEffectsTest : public LookTabTest {
protected:
    void prepare(Project& project) override
    {
        project.meta.cursorInPicture = inPicture;
        if (inPicture) project.meta.cursor.clear();
    }
    bool inPicture = false;
};

} // namespace

// Where the desktop drew the pointer into the picture, the cursor's effects have nothing to work on:
// the section says why instead of offering them.
TEST_F(PointerEffectsTest, SayWhyTheyAreOffWhereTheDesktopDrewThePointer)
{
    for (const bool drawnIn : { false, true }) {
        SCOPED_TRACE(drawnIn ? "pointer in the picture" : "pointer data");
        inspector.reset();
        editor.reset();
        inPicture = drawnIn;
        open();
        EXPECT_EQ(shown(look()->pointerNote()), drawnIn);
        EXPECT_EQ(look()->pointerNote()->text(), editor->pointerNote());
        EXPECT_EQ(editor->pointerNote().isEmpty(), !drawnIn);
        EXPECT_EQ(look()->showCursorSwitch()->isEnabled(), !drawnIn);
        EXPECT_EQ(look()->showCursorSwitch()->isOn(), !drawnIn);
        EXPECT_EQ(shown(look()->cursorSizeRow()), !drawnIn);
        EXPECT_EQ(shown(look()->cursorSmoothingRow()), !drawnIn);
        // The settings stay as they are: nothing was edited.
        EXPECT_TRUE(editor->settings().showCursor);
        EXPECT_FALSE(editor->canUndo());
        if (drawnIn) {
            EXPECT_EQ(editor->pointerNote(),
                QStringLiteral(
                    "This recording has no pointer data: the desktop drew the pointer into the picture."));
            inspector->grab().save(QDir(artifactsFolder(QStringLiteral("inspector")))
                                       .filePath(QStringLiteral("look-pointer-in-picture.png")));
        }
    }
}

// Without a selection: the count, and "Remove all zooms" only when there are zooms.
TEST_F(LookTabTest, ZoomListWithoutSelection)
{
    open();
    change([](EditSettings& s) { s.zooms = {}; });
    EXPECT_TRUE(shown(look()->newZoomEditor()));
    EXPECT_FALSE(shown(look()->selectedZoomEditor()));
    EXPECT_EQ(look()->zoomCountHint()->text(), "No zooms yet. Add one at the playhead.");
    EXPECT_FALSE(shown(look()->removeAllButton()));

    const ZoomRegion zoom = addZoom(2, 4);
    EXPECT_EQ(look()->zoomCountHint()->text(),
        "1 zooms. Click a block in the zoom lane under the timeline to edit it.");
    EXPECT_TRUE(shown(look()->removeAllButton()));

    // "New zoom level" leaves existing zooms alone.
    pressSlider(look()->newZoomLevelRow(), 0.9);
    EXPECT_EQ(editor->settings().zooms.front(), zoom);

    // A selection no zoom carries shows the form without one.
    editor->setSelectedZoom(QUuid::createUuid());
    layOut();
    EXPECT_TRUE(shown(look()->newZoomEditor()));

    QTest::mouseClick(look()->removeAllButton(), Qt::LeftButton);
    layOut();
    EXPECT_TRUE(editor->settings().zooms.empty());
    EXPECT_FALSE(shown(look()->removeAllButton()));
    EXPECT_EQ(look()->addFromClicksButton()->toolTip(),
        "Add zooms where you clicked. Zooms you already have are kept.");
}

// "Add at playhead" selects the new zoom; its level edits only it; Done and Remove end the editing.
TEST_F(LookTabTest, SelectedZoomEditor)
{
    open();
    change([](EditSettings& s) { s.zooms = {}; });
    const ZoomRegion other = addZoom(6, 8);
    editor->seek(1);
    QTest::mouseClick(look()->addAtPlayheadButton(), Qt::LeftButton);
    layOut();
    ASSERT_EQ(editor->settings().zooms.size(), 2u);
    const ZoomRegion added = editor->settings().zooms.front();
    EXPECT_EQ(editor->selectedZoom(), added.id);
    EXPECT_TRUE(shown(look()->selectedZoomEditor()));
    EXPECT_FALSE(shown(look()->newZoomEditor()));
    EXPECT_EQ(look()->focusPicker()->zoom(), added.id);

    pause();
    const double level = pressSlider(look()->zoomLevelRow(), 0.75);
    EXPECT_DOUBLE_EQ(editor->settings().zooms.front().scale, level);
    EXPECT_EQ(editor->settings().zooms.back(), other);
    EXPECT_EQ(editor->settings().zoomScale, EditSettings {}.zoomScale);

    QTest::mouseClick(look()->doneButton(), Qt::LeftButton);
    layOut();
    EXPECT_TRUE(editor->selectedZoom().isNull());
    EXPECT_TRUE(shown(look()->newZoomEditor()));

    // A selection made elsewhere (the timeline) opens the editor; Remove takes that zoom away.
    editor->setSelectedZoom(other.id);
    layOut();
    EXPECT_TRUE(shown(look()->selectedZoomEditor()));
    EXPECT_EQ(look()->focusPicker()->zoom(), other.id);
    QTest::mouseClick(look()->removeButton(), Qt::LeftButton);
    layOut();
    ASSERT_EQ(editor->settings().zooms.size(), 1u);
    EXPECT_EQ(editor->settings().zooms.front().id, added.id);
    EXPECT_TRUE(editor->selectedZoom().isNull());
    EXPECT_FALSE(shown(look()->selectedZoomEditor()));
}

// Escape with no modifier ends the zoom's editing; with nothing selected it leaves the selection be.
TEST_F(LookTabTest, EscapeClearsTheZoomSelection)
{
    open();
    const ZoomRegion zoom = addZoom(2, 4);
    inspector->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.get()));

    editor->setSelectedZoom(zoom.id);
    layOut();
    QTest::keyClick(inspector.get(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(editor->selectedZoom(), zoom.id);
    QTest::keyClick(inspector.get(), Qt::Key_Escape);
    EXPECT_TRUE(editor->selectedZoom().isNull());
    layOut();
    EXPECT_FALSE(shown(look()->selectedZoomEditor()));

    // Nothing selected: Escape does nothing here.
    QSignalSpy selection(editor.get(), &EditorModel::selectedZoomChanged);
    QTest::keyClick(inspector.get(), Qt::Key_Escape);
    EXPECT_EQ(selection.count(), 0);
}

// A press in the picker stores the pointer as the focus: first across, then down, as two changes;
// the zoom's other fields stay.
TEST_F(LookTabTest, FocusPickerMovesTheFocus)
{
    open();
    const ZoomRegion zoom { QUuid::createUuid(), 2, 4, 0.9, 0.5, 2 };
    change([&](EditSettings& s) { s.zooms = { zoom }; });
    ZoomFocusPicker picker(*editor);
    picker.setZoom(zoom.id);
    picker.resize(320, 180);
    // 160 × 96: 5:3.
    EXPECT_DOUBLE_EQ(picker.aspect(), 160.0 / 96.0);
    EXPECT_EQ(picker.heightForWidth(300), 180);
    EXPECT_EQ(picker.frameRect(), QRectF(160, 45, 160, 90));

    std::vector<ZoomRegion> seen;
    QObject::connect(editor.get(), &EditorModel::settingsChanged, &picker,
        [&] { seen.push_back(editor->settings().zooms.front()); });
    sendMouse(&picker, QEvent::MouseButtonPress, { 32, 20 });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_DOUBLE_EQ(seen[0].x, 0.1);
    EXPECT_DOUBLE_EQ(seen[0].y, 0.5);
    EXPECT_DOUBLE_EQ(seen[1].x, 0.1);
    EXPECT_DOUBLE_EQ(seen[1].y, 20.0 / 180.0);
    // The frame is kept inside the picture while the stored focus is the pointer's place.
    EXPECT_EQ(picker.frameRect(), QRectF(0, 0, 160, 90));

    // Dragged past the right edge: across stays at 1.
    sendMouse(&picker, QEvent::MouseMove, { 320, 90 });
    sendMouse(&picker, QEvent::MouseMove, { 500, 90 });
    sendMouse(&picker, QEvent::MouseButtonRelease, { 500, 90 });
    const ZoomRegion moved = editor->settings().zooms.front();
    EXPECT_EQ(moved.x, 1);
    EXPECT_EQ(moved.y, 0.5);
    EXPECT_EQ(moved.id, zoom.id);
    EXPECT_EQ(moved.start, zoom.start);
    EXPECT_EQ(moved.end, zoom.end);
    EXPECT_EQ(moved.scale, zoom.scale);
    // The release wrote nothing more; a move without the button held writes nothing either.
    const std::size_t count = seen.size();
    QMouseEvent hover(QEvent::MouseMove, QPointF(10, 10), picker.mapToGlobal(QPointF(10, 10)), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&picker, &hover);
    EXPECT_EQ(seen.size(), count);

    // The still picture comes from the editor once it has made it.
    EXPECT_TRUE(editor->zoomThumbnail().isNull());
    editor->setSelectedZoom(zoom.id);
    EXPECT_TRUE(spinUntil([&] { return !editor->zoomThumbnail().isNull(); }, 10000));
    const QImage drawn = picker.grab().toImage();
    EXPECT_FALSE(drawn.isNull());
}

// A picker with no area draws nothing and stores nothing; one without a zoom takes no drags.
TEST_F(LookTabTest, FocusPickerWithoutAreaOrZoom)
{
    open();
    const ZoomRegion zoom = addZoom(2, 4);
    ZoomFocusPicker picker(*editor);
    picker.setZoom(zoom.id);
    QSignalSpy changes(editor.get(), &EditorModel::settingsChanged);
    for (QSize size : { QSize(0, 0), QSize(200, 0), QSize(0, 120) }) {
        picker.resize(size);
        EXPECT_TRUE(picker.frameRect().isEmpty());
        sendMouse(&picker, QEvent::MouseButtonPress, { 0, 0 });
        sendMouse(&picker, QEvent::MouseMove, { 5, 5 });
        sendMouse(&picker, QEvent::MouseButtonRelease, { 5, 5 });
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        picker.render(&image);
    }
    EXPECT_EQ(changes.count(), 0);

    picker.resize(200, 120);
    picker.setZoom(QUuid::createUuid());
    EXPECT_TRUE(picker.frameRect().isEmpty());
    sendMouse(&picker, QEvent::MouseButtonPress, { 50, 50 });
    EXPECT_EQ(changes.count(), 0);

    // A scale of 1 or less frames the whole picture; a press still moves the focus.
    change([&](EditSettings& s) { s.zooms.front().scale = 1; });
    picker.setZoom(zoom.id);
    EXPECT_EQ(picker.frameRect(), QRectF(0, 0, 200, 120));
    sendMouse(&picker, QEvent::MouseButtonPress, { 50, 90 });
    EXPECT_DOUBLE_EQ(editor->settings().zooms.front().x, 0.25);
    EXPECT_DOUBLE_EQ(editor->settings().zooms.front().y, 0.75);
}
