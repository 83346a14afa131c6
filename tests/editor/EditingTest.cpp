#include "EditorTestSupport.h"

#include "editor/PreviewPlayer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

class EditingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(recording.ok); }

    std::unique_ptr<EditorModel> open() { return openEditor(recording.project, world.services()); }

    // Stores zoom regions [start, end) with fresh ids and lets the burst end.
    void setZooms(EditorModel& editor, std::initializer_list<std::pair<double, double>> ranges)
    {
        EditSettings next = editor.settings();
        next.zooms.clear();
        for (const auto& [start, end] : ranges)
            next.zooms.push_back(ZoomRegion { QUuid::createUuid(), start, end, 0.5, 0.5, 2 });
        editor.setSettings(next);
        world.clock.advance(1);
    }

    static std::vector<std::pair<double, double>> zoomRanges(const EditorModel& editor)
    {
        std::vector<std::pair<double, double>> ranges;
        for (const ZoomRegion& zoom : editor.settings().zooms)
            ranges.emplace_back(zoom.start, zoom.end);
        return ranges;
    }

    static std::vector<std::pair<double, double>> segmentRanges(const EditorModel& editor)
    {
        std::vector<std::pair<double, double>> ranges;
        for (const Segment& segment : editor.settings().segments)
            ranges.emplace_back(segment.start, segment.end);
        return ranges;
    }

    EditorRecording recording;
    EditorWorld world;
};

using Ranges = std::vector<std::pair<double, double>>;

TEST_F(EditingTest, AddingAZoomAtThePlayhead)
{
    struct Case {
        Ranges existing;
        double playhead;
        std::optional<std::pair<double, double>> added; // none: refused
    };
    const std::vector<Case> cases {
        { {}, 3.0, std::pair { 3.0, 5.5 } },
        { {}, 9.8, std::pair { 9.5, 10.0 } },
        { { { 5, 7 } }, 4.0, std::pair { 4.0, 5.0 } },
        { { { 4.2, 7 } }, 4.0, std::nullopt },
        { { { 2, 5 } }, 3.0, std::nullopt },
        { { { 2, 5 } }, 5.0, std::pair { 5.0, 7.5 } },
    };
    auto editor = open();
    for (const Case& c : cases) {
        EditSettings next = editor->settings();
        next.zoomScale = 2.4;
        next.zooms.clear();
        for (const auto& [start, end] : c.existing)
            next.zooms.push_back(ZoomRegion { QUuid::createUuid(), start, end, 0.5, 0.5, 2 });
        editor->setSettings(next);
        world.clock.advance(1);
        editor->seek(c.playhead);
        editor->setMessage({});
        const auto before = editor->settings().zooms.size();

        editor->addZoomAtPlayhead();
        if (!c.added) {
            EXPECT_EQ(editor->message(), "There is already a zoom here. Move the playhead to a free spot.")
                << "playhead " << c.playhead;
            EXPECT_EQ(editor->settings().zooms.size(), before);
        } else {
            ASSERT_EQ(editor->settings().zooms.size(), before + 1) << "playhead " << c.playhead;
            const auto& zooms = editor->settings().zooms;
            const auto added = std::find_if(zooms.begin(), zooms.end(),
                [&](const ZoomRegion& z) { return z.id == editor->selectedZoom(); });
            ASSERT_NE(added, zooms.end());
            EXPECT_DOUBLE_EQ(added->start, c.added->first) << "playhead " << c.playhead;
            EXPECT_DOUBLE_EQ(added->end, c.added->second) << "playhead " << c.playhead;
            EXPECT_EQ(added->scale, 2.4);
            EXPECT_TRUE(std::is_sorted(zooms.begin(), zooms.end(),
                [](const ZoomRegion& a, const ZoomRegion& b) { return a.start < b.start; }));
            // One undo step takes it away again.
            editor->undo();
            EXPECT_EQ(editor->settings().zooms.size(), before);
            EXPECT_TRUE(editor->selectedZoom().isNull());
        }
    }
}

TEST_F(EditingTest, ANewZoomLooksWhereThePointerIs)
{
    auto plain = open();
    plain->seek(1);
    plain->addZoomAtPlayhead();
    ASSERT_EQ(plain->settings().zooms.size(), 1u);
    EXPECT_EQ(plain->settings().zooms[0].x, 0.5);
    EXPECT_EQ(plain->settings().zooms[0].y, 0.5);
    plain->close();

    // The pointer rests at (0.2, 0.7) from 0 to 2 s, then at (0.9, 0.1).
    EditorRecording pointed;
    pointed.project.meta.cursor = { { 0, 0.2, 0.7 }, { 2, 0.2, 0.7 }, { 2.01, 0.9, 0.1 }, { 10, 0.9, 0.1 } };
    auto editor = openEditor(pointed.project, world.services());
    editor->seek(0.5);
    editor->addZoomAtPlayhead();
    editor->seek(5);
    editor->addZoomAtPlayhead();
    ASSERT_EQ(editor->settings().zooms.size(), 2u);
    EXPECT_NEAR(editor->settings().zooms[0].x, 0.2, 1e-3);
    EXPECT_NEAR(editor->settings().zooms[0].y, 0.7, 1e-3);
    EXPECT_NEAR(editor->settings().zooms[1].x, 0.9, 1e-3);
    EXPECT_NEAR(editor->settings().zooms[1].y, 0.1, 1e-3);
}

TEST_F(EditingTest, ZoomsFromClicksAddOnlyWhatOverlapsNothing)
{
    auto silent = open();
    silent->addZoomsFromClicks();
    EXPECT_EQ(silent->message(), "No clicks were recorded, so there is nothing to suggest.");
    EXPECT_FALSE(silent->canUndo());
    silent->close();

    EditorRecording clicked;
    clicked.project.meta.clicks = { { 2, 0.3, 0.3 }, { 7, 0.6, 0.6 } };
    auto editor = openEditor(clicked.project, world.services());
    // The opening made them; clear them and keep one region that covers the second click.
    setZooms(*editor, { { 6.5, 8 } });
    editor->addZoomsFromClicks();
    EXPECT_TRUE(editor->message().isEmpty());
    const Ranges ranges = zoomRanges(*editor);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_NEAR(ranges[0].first, 1.55, 1e-9);
    EXPECT_EQ(ranges[1], (std::pair { 6.5, 8.0 }));

    editor->addZoomsFromClicks();
    EXPECT_EQ(editor->message(), "Every click already has a zoom. Your zooms were left as they are.");
    EXPECT_EQ(zoomRanges(*editor), ranges);
}

TEST_F(EditingTest, RemovingZooms)
{
    auto editor = open();
    setZooms(*editor, { { 1, 2 }, { 4, 6 } });
    editor->removeSelectedZoom(); // nothing selected
    EXPECT_EQ(editor->settings().zooms.size(), 2u);
    editor->setSelectedZoom(editor->settings().zooms[1].id);
    editor->removeSelectedZoom();
    EXPECT_EQ(zoomRanges(*editor), (Ranges { { 1, 2 } }));
    EXPECT_TRUE(editor->selectedZoom().isNull());

    editor->removeAllZooms();
    EXPECT_TRUE(editor->settings().zooms.empty());
    // Removing nothing is no change and no undo step.
    world.clock.advance(1);
    editor->undo();
    editor->undo();
    EXPECT_FALSE(editor->canUndo());
    EXPECT_EQ(editor->settings().zooms.size(), 0u);
}

TEST_F(EditingTest, ZoomRangesKeepToTheirNeighbours)
{
    struct Case {
        const char* drag;
        double start;
        double end;
        Ranges expected; // the three regions after the drag
    };
    // The middle region 4–6 between 1–3 and 7–9 of a 10 s recording.
    const std::vector<Case> cases {
        { "right edge to just after the start", 4, 4.1, { { 1, 3 }, { 4, 4.3 }, { 7, 9 } } },
        { "right edge past the next start", 4, 8, { { 1, 3 }, { 4, 7 }, { 7, 9 } } },
        { "left edge before the previous end", 2, 6, { { 1, 3 }, { 3, 6 }, { 7, 9 } } },
        { "left edge to just before the end", 5.9, 6, { { 1, 3 }, { 5.7, 6 }, { 7, 9 } } },
        { "moved against the right neighbour", 6.5, 8.5, { { 1, 3 }, { 6.5, 7 }, { 7, 9 } } },
        { "moved so far that less than 0.3 s is left", 6.8, 8.8, { { 1, 3 }, { 4, 6 }, { 7, 9 } } },
        { "moved across the left neighbour", -1, 1, { { 1, 3 }, { 3, 3.3 }, { 7, 9 } } },
    };
    auto editor = open();
    for (const Case& c : cases) {
        setZooms(*editor, { { 1, 3 }, { 4, 6 }, { 7, 9 } });
        editor->setZoomRange(editor->settings().zooms[1].id, c.start, c.end);
        const Ranges ranges = zoomRanges(*editor);
        ASSERT_EQ(ranges.size(), 3u) << c.drag;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(ranges[i].first, c.expected[i].first, 1e-9) << c.drag;
            EXPECT_NEAR(ranges[i].second, c.expected[i].second, 1e-9) << c.drag;
        }
    }

    // The two writes of one drag are one undo step; an unknown id changes nothing.
    setZooms(*editor, { { 4, 6 } });
    editor->setZoomRange(QUuid::createUuid(), 1, 2);
    EXPECT_EQ(zoomRanges(*editor), (Ranges { { 4, 6 } }));
    editor->setZoomRange(editor->settings().zooms[0].id, 2, 3);
    EXPECT_EQ(zoomRanges(*editor), (Ranges { { 2, 3 } }));
    editor->undo();
    EXPECT_EQ(zoomRanges(*editor), (Ranges { { 4, 6 } }));
}

// A drag on a block works from the region as it was when the drag began, so a pointer that goes
// back undoes its own steps; a dragged end stops 0.3 s from the other one.
TEST_F(EditingTest, DraggingAZoomWorksFromWhereTheDragBegan)
{
    using Grip = EditorModel::ZoomGrip;
    struct Case {
        Grip grip;
        std::vector<double> deltas; // the drag's steps, each from where it began
        std::pair<double, double> range;
    };
    const std::vector<Case> cases {
        { Grip::body, { 0.5 }, { 2.5, 4.5 } },
        { Grip::body, { 1.5, 0.1 }, { 2.1, 4.1 } },
        { Grip::start, { -0.5 }, { 1.5, 4.0 } },
        { Grip::start, { 5 }, { 3.7, 4.0 } },
        { Grip::end, { 1 }, { 2.0, 5.0 } },
        { Grip::end, { -1, -3 }, { 2.0, 2.3 } },
    };
    auto editor = open();
    for (const Case& c : cases) {
        setZooms(*editor, { { 2, 4 }, { 6, 7 } });
        const ZoomRegion origin = editor->settings().zooms[0];
        for (double delta : c.deltas)
            editor->dragZoom(origin, c.grip, delta);
        const ZoomRegion& now = editor->settings().zooms[0];
        EXPECT_NEAR(now.start, c.range.first, 1e-9) << int(c.grip) << " " << c.deltas.back();
        EXPECT_NEAR(now.end, c.range.second, 1e-9) << int(c.grip) << " " << c.deltas.back();
    }
}

// A click on a block plays from 0.7 s into its region, or from the end of a shorter one.
TEST_F(EditingTest, AClickOnAZoomPlaysFromJustInsideIt)
{
    auto editor = open();
    setZooms(*editor, { { 2, 4 }, { 6, 6.5 } });
    for (auto [index, expected] : std::vector<std::pair<int, double>> { { 0, 2.7 }, { 1, 6.5 } }) {
        editor->seekIntoZoom(editor->settings().zooms[std::size_t(index)].id);
        EXPECT_NEAR(editor->sourceTime(), expected, 1e-9);
    }
    editor->seekIntoZoom(QUuid::createUuid());
    EXPECT_NEAR(editor->sourceTime(), 6.5, 1e-9);
}

// A scrub selects the first kept part holding the time; inside a cut the selection stays and the
// playhead goes on to the next kept part.
TEST_F(EditingTest, ScrubbingSelectsThePartUnderThePlayhead)
{
    auto editor = open();
    EditSettings next = editor->settings();
    next.segments = keptSegments({ { 0, 3 }, { 3, 4 }, { 6, 10 } });
    editor->setSettings(next);
    const auto& parts = editor->settings().segments;
    struct Case {
        double t;
        QUuid selected;
        double playhead;
    };
    for (const Case& c : std::vector<Case> { { 1, parts[0].id, 1 }, { 3.5, parts[1].id, 3.5 },
             { 3, parts[0].id, 3 }, { 5, parts[0].id, 6 }, { 8, parts[2].id, 8 } }) {
        editor->scrubTo(c.t);
        EXPECT_EQ(editor->selectedSegment(), c.selected) << c.t;
        EXPECT_NEAR(editor->sourceTime(), c.playhead, 1e-6) << c.t;
    }
}

TEST_F(EditingTest, TheThumbnailIsOfTheNewestSelection)
{
    auto editor = open();
    setZooms(*editor, { { 1, 2 }, { 6, 7 } });
    const auto zooms = editor->settings().zooms;
    editor->setSelectedZoom(zooms[0].id);
    editor->setSelectedZoom(zooms[1].id);
    ASSERT_TRUE(spinUntil([&] { return !editor->zoomThumbnail().isNull(); }));
    // The raw recording half a second into the region: frame 6.5 × 30.
    EXPECT_EQ(frameNumber(editor->zoomThumbnail()), 195);
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(frameNumber(editor->zoomThumbnail()), 195) << "a late picture of the first selection";
    editor->setSelectedZoom({});
    EXPECT_TRUE(editor->zoomThumbnail().isNull());
}

TEST_F(EditingTest, SplittingAndDeletingParts)
{
    auto editor = open();
    editor->seek(4);
    editor->splitAtPlayhead();
    EXPECT_EQ(segmentRanges(*editor), (Ranges { { 0, 4 }, { 4, 10 } }));
    EXPECT_EQ(editor->selectedSegment(), editor->settings().segments[1].id);

    editor->deleteSelectedSegment();
    EXPECT_EQ(segmentRanges(*editor), (Ranges { { 0, 4 } }));
    EXPECT_TRUE(editor->selectedSegment().isNull());
    EXPECT_DOUBLE_EQ(editor->editedDuration(), 4.0);

    // The only part left cannot go, whatever is selected.
    editor->setSelectedSegment(editor->settings().segments[0].id);
    editor->deleteSelectedSegment();
    EXPECT_EQ(segmentRanges(*editor), (Ranges { { 0, 4 } }));
}

TEST_F(EditingTest, SplitsThatWouldMakeTinyPiecesDoNothing)
{
    // Kept 0–4 and 6–10: playheads near a part's ends, on a boundary and inside the cut.
    auto editor = open();
    EditSettings next = editor->settings();
    next.segments = keptSegments({ { 0, 4 }, { 6, 10 } });
    editor->setSettings(next);
    for (const double playhead : { 0.05, 3.95, 4.0, 5.0, 6.09, 9.95 }) {
        editor->seek(playhead);
        editor->splitAtPlayhead();
        EXPECT_EQ(editor->settings(), next) << "playhead " << playhead;
    }
}

TEST_F(EditingTest, RestoringCutsIsAlwaysAnEdit)
{
    auto editor = open();
    const QUuid original = editor->settings().segments[0].id;
    // Only a new composition moves the player by itself.
    QSignalSpy rebuilt(&editor->player(), &PreviewPlayer::timeChanged);
    editor->restoreCuts();
    EXPECT_TRUE(editor->canUndo());
    EXPECT_EQ(segmentRanges(*editor), (Ranges { { 0, 10 } }));
    EXPECT_NE(editor->settings().segments[0].id, original);
    EXPECT_TRUE(spinUntil([&] { return rebuilt.count() > 0; }));

    editor->seek(3);
    editor->splitAtPlayhead();
    world.clock.advance(1);
    editor->undo();
    EXPECT_EQ(segmentRanges(*editor), (Ranges { { 0, 10 } }));
    EXPECT_TRUE(editor->selectedSegment().isNull()) << "the right-hand piece is gone";
}

TEST_F(EditingTest, ZoomsAndCaptionsInADeletedPartStay)
{
    auto editor = open();
    setZooms(*editor, { { 6, 7 } });
    EditSettings next = editor->settings();
    next.captions = { CaptionItem { QUuid::createUuid(), 6.2, 6.8, "hidden" } };
    editor->setSettings(next);
    editor->seek(5);
    editor->splitAtPlayhead();
    editor->deleteSelectedSegment();
    EXPECT_EQ(editor->settings().zooms.size(), 1u);
    EXPECT_EQ(editor->settings().captions.size(), 1u);
}

} // namespace
