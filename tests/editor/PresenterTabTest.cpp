#include "InspectorTestSupport.h"

#include "editor/views/PresenterTab.h"
#include "kit/KButton.h"
#include "kit/KColorRow.h"
#include "kit/KHint.h"
#include "kit/KSwitch.h"

#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace tavelo;
using namespace tavelo::test;

namespace {

class PresenterTabTest : public InspectorTest {
protected:
    // What the recording holds of a webcam: nothing, a readable camera movie, or a "camera.mov"
    // that is not a movie.
    enum class Camera { none, readable, damaged };
    void openOnPresenter(Camera held = Camera::none)
    {
        camera = held;
        open();
        inspector->setTab(InspectorView::Tab::presenter);
        layOut();
    }
    void prepare(Project& project) override
    {
        project.meta.hasCamera = camera != Camera::none;
        if (camera == Camera::readable) {
            ASSERT_TRUE(QFile::copy(EditorRecording::cachedMovie(10), project.cameraMoviePath()));
        }
        if (camera == Camera::damaged) {
            QFile file(project.cameraMoviePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, '\x5a'));
        }
    }
    PresenterTab* tab() const { return inspector->presenterTab(); }

    Camera camera = Camera::none;
};

} // namespace

// The mode decides the sections: Off keeps only "Presenter", Avatar shows the grid but no Webcam
// section, Webcam the Webcam section but no grid; switching keeps every other value.
TEST_F(PresenterTabTest, ModeDecidesTheSections)
{
    openOnPresenter();
    const QList<KOption> modes = tab()->modeChoice()->options();
    ASSERT_EQ(modes.size(), 3);
    EXPECT_EQ(modes[0].label, "Webcam");
    EXPECT_EQ(modes[1].label, "Avatar");
    EXPECT_EQ(modes[2].label, "Off");

    change([](EditSettings& s) {
        s.overlaySize = 0.33;
        s.avatarIndex = 41;
        s.cameraFilter = CameraFilter::noir;
    });
    const EditSettings before = editor->settings();
    struct Case {
        int segment;
        OverlayMode mode;
        bool noCameraNote, grid, shape, webcam;
    };
    const Case cases[] = {
        { 1, OverlayMode::avatar, false, true, true, false },
        { 2, OverlayMode::none, false, false, false, false },
        { 0, OverlayMode::webcam, true, false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(modes[c.segment].label.toStdString());
        chooseSegment(tab()->modeChoice(), c.segment);
        layOut();
        EXPECT_EQ(editor->settings().overlayMode, c.mode);
        EXPECT_EQ(tab()->noCameraHint()->isVisible(), c.noCameraNote);
        EXPECT_EQ(tab()->avatarPicker()->isVisible(), c.grid);
        EXPECT_EQ(tab()->avatarHint()->isVisible(), c.grid);
        EXPECT_EQ(tab()->shapeSection()->isVisible(), c.shape);
        EXPECT_EQ(tab()->webcamSection()->isVisible(), c.webcam);
        EditSettings expected = before;
        expected.overlayMode = c.mode;
        EXPECT_EQ(editor->settings(), expected);
    }
    EXPECT_EQ(tab()->noCameraHint()->text(), "This recording has no webcam footage. Choose Avatar instead.");
    EXPECT_EQ(tab()->avatarHint()->text(), "100 presenters. The mouth follows your voice.");
}

// A recording with webcam footage needs no note.
TEST_F(PresenterTabTest, NoNoteWithACamera)
{
    openOnPresenter(Camera::readable);
    change([](EditSettings& s) { s.overlayMode = OverlayMode::webcam; });
    EXPECT_FALSE(tab()->noCameraHint()->isVisible());
    EXPECT_TRUE(tab()->webcamSection()->isVisible());
}

// Fault: with a camera movie that could not be read, choosing Webcam left the bubble empty and the
// tab said nothing. It says why, as for a recording without a webcam.
TEST_F(PresenterTabTest, ACameraMovieThatCannotBeReadGetsTheNote)
{
    openOnPresenter(Camera::damaged);
    change([](EditSettings& s) { s.overlayMode = OverlayMode::webcam; });
    layOut();
    EXPECT_TRUE(tab()->noCameraHint()->isVisible());
    EXPECT_EQ(tab()->noCameraHint()->text(),
        "This recording's webcam footage could not be read. Choose Avatar instead.");
    EXPECT_TRUE(tab()->webcamSection()->isVisible()) << "the choice stays the user's";
}

// The corner buttons set the bubble's centre in one change, so one undo takes it back; the same
// corner twice changes nothing the second time.
TEST_F(PresenterTabTest, CornerButtonsPlaceTheBubble)
{
    openOnPresenter();
    change([](EditSettings& s) {
        s.aspect = AspectPreset::wide;
        s.overlaySize = 0.24;
        s.overlayMode = OverlayMode::avatar;
        s.overlayX = 0.4;
        s.overlayY = 0.3;
    });
    const char* tips[] = { "Top left", "Top right", "Bottom left", "Bottom right" };
    const char* symbols[] = { "arrow.up.left", "arrow.up.right", "arrow.down.left", "arrow.down.right" };
    for (Corner corner : kAllCorners) {
        EXPECT_EQ(tab()->cornerButton(corner)->toolTip(), tips[int(corner)]);
        EXPECT_EQ(tab()->cornerButton(corner)->symbol(), symbols[int(corner)]);
    }

    pause();
    QSignalSpy changes(editor.get(), &EditorModel::settingsChanged);
    QTest::mouseClick(tab()->cornerButton(Corner::bottomRight), Qt::LeftButton);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(editor->settings().overlayX, 0.915625);
    EXPECT_DOUBLE_EQ(editor->settings().overlayY, 0.85);
    QTest::mouseClick(tab()->cornerButton(Corner::bottomRight), Qt::LeftButton);
    EXPECT_EQ(changes.count(), 1);

    editor->undo();
    EXPECT_EQ(editor->settings().overlayX, 0.4);
    EXPECT_EQ(editor->settings().overlayY, 0.3);

    // Worked out from the size at the press; a later size change leaves the bubble where it is.
    change([](EditSettings& s) {
        s.aspect = AspectPreset::tall;
        s.overlaySize = 0.24;
    });
    QTest::mouseClick(tab()->cornerButton(Corner::topRight), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(editor->settings().overlayX, 0.85);
    EXPECT_DOUBLE_EQ(editor->settings().overlayY, 0.084375);
    pressSlider(tab()->sizeRow(), 0.9);
    EXPECT_DOUBLE_EQ(editor->settings().overlayX, 0.85);
}

// The shape sliders write their fields; the outline colour shows only for an outline above 0.25.
TEST_F(PresenterTabTest, ShapeRows)
{
    openOnPresenter();
    change([](EditSettings& s) { s.overlayMode = OverlayMode::avatar; });
    struct Case {
        SliderRow* row;
        double lower, upper;
        std::function<double(const EditSettings&)> field;
    };
    const Case cases[] = {
        { tab()->sizeRow(), 0.1, 0.6, [](const EditSettings& s) { return s.overlaySize; } },
        { tab()->roundnessRow(), 0, 1, [](const EditSettings& s) { return s.overlayRoundness; } },
        { tab()->outlineRow(), 0, 16, [](const EditSettings& s) { return s.overlayBorderWidth; } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.row->slider()->lower(), c.lower);
        EXPECT_EQ(c.row->slider()->upper(), c.upper);
        const double value = pressSlider(c.row, 0.6);
        EXPECT_DOUBLE_EQ(c.field(editor->settings()), value);
    }

    change([](EditSettings& s) { s.overlayBorderWidth = 0.25; });
    EXPECT_FALSE(tab()->outlineColorRow()->isVisible());
    change([](EditSettings& s) { s.overlayBorderWidth = 0.26; });
    EXPECT_TRUE(tab()->outlineColorRow()->isVisible());
    EXPECT_FALSE(tab()->outlineColorRow()->offersOpacity());
}

// Filter and mirror of the webcam.
TEST_F(PresenterTabTest, WebcamRows)
{
    openOnPresenter(Camera::readable);
    change([](EditSettings& s) { s.overlayMode = OverlayMode::webcam; });
    const QList<KOption> filters = tab()->filterChoice()->options();
    ASSERT_EQ(filters.size(), 8);
    EXPECT_EQ(filters.front().label, "None");
    EXPECT_EQ(filters[2].label, "Noir");
    EXPECT_EQ(filters.back().label, "Instant");
    EXPECT_EQ(tab()->filterChoice()->width(), 140);
    choose(tab()->filterChoice(), 5);
    EXPECT_EQ(editor->settings().cameraFilter, CameraFilter::warm);

    const bool mirrored = editor->settings().mirrorCamera;
    QTest::mouseClick(tab()->mirrorSwitch(), Qt::LeftButton);
    EXPECT_EQ(editor->settings().mirrorCamera, !mirrored);
}

// The grid: five columns of round cells; a press picks that presenter; the chosen one is marked;
// pictures arrive from the worker threads for the cells on screen.
TEST_F(PresenterTabTest, AvatarGridPicksAPresenter)
{
    openOnPresenter();
    change([](EditSettings& s) {
        s.overlayMode = OverlayMode::avatar;
        s.avatarIndex = 7;
    });
    AvatarPicker* picker = tab()->avatarPicker();
    AvatarGrid* grid = picker->grid();
    EXPECT_EQ(picker->height(), 280);
    EXPECT_EQ(grid->selectedIndex(), 7);

    // 8 points in, 6 between; five equal columns.
    const QRectF first = grid->cellRect(0), second = grid->cellRect(1), below = grid->cellRect(5);
    EXPECT_DOUBLE_EQ(first.left(), 8);
    EXPECT_DOUBLE_EQ(first.top(), 8);
    EXPECT_DOUBLE_EQ(second.left() - first.right(), 6);
    EXPECT_DOUBLE_EQ(below.top() - first.bottom(), 6);
    EXPECT_NEAR(grid->cellRect(4).right(), grid->width() - 8, 1e-9);
    EXPECT_TRUE(grid->cellRect(100).isEmpty());
    EXPECT_TRUE(grid->cellRect(-1).isEmpty());
    EXPECT_EQ(grid->indexAt(grid->cellRect(12).center()), 12);
    EXPECT_EQ(grid->indexAt({ first.right() + 3, first.center().y() }), -1);
    EXPECT_GT(grid->height(), picker->height());

    clickAt(grid, grid->cellRect(12).center());
    EXPECT_EQ(editor->settings().avatarIndex, 12);
    EXPECT_EQ(grid->selectedIndex(), 12);
    // A press that ends on another cell picks nothing.
    sendMouse(grid, QEvent::MouseButtonPress, grid->cellRect(3).center());
    sendMouse(grid, QEvent::MouseButtonRelease, grid->cellRect(4).center());
    EXPECT_EQ(editor->settings().avatarIndex, 12);

    // The last row is reached by scrolling.
    QScrollBar* bar = picker->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const QPoint lastCell = grid->cellRect(99).center().toPoint();
    EXPECT_TRUE(picker->scrollArea()->viewport()->rect().contains(
        grid->mapTo(picker->scrollArea()->viewport(), lastCell)));
    clickAt(grid, grid->cellRect(99).center());
    EXPECT_EQ(editor->settings().avatarIndex, 99);

    // The cells on screen get their pictures without the tab waiting for them.
    grid->repaint();
    EXPECT_TRUE(spinUntil([&] { return grid->hasPicture(99) && grid->hasPicture(95); }, 20000));

    // An index of no preset marks no cell.
    change([](EditSettings& s) { s.avatarIndex = 140; });
    EXPECT_EQ(grid->selectedIndex(), 140);
}
