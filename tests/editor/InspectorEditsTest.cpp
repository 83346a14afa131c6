#include "editor/InspectorEdits.h"
#include "core/FormatElapsed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavelo;

namespace {

CaptionItem caption(double start, const QString& text)
{
    return CaptionItem { QUuid::createUuid(), start, start + 1, text };
}

} // namespace

// The bubble's centre for a corner: a margin of 3 % of the output's shorter side plus half the
// bubble from both edges, in the output's own proportions.
TEST(InspectorEdits, CornerPlacementKeepsTheBubbleAMarginFromTheEdges)
{
    struct Case {
        AspectPreset aspect;
        double size;
        Corner corner;
        double x;
        double y;
    };
    const Case cases[] = {
        { AspectPreset::wide, 0.24, Corner::bottomRight, 0.915625, 0.85 },
        { AspectPreset::square, 0.5, Corner::topLeft, 0.28, 0.28 },
        { AspectPreset::tall, 0.24, Corner::topRight, 0.85, 0.084375 },
        { AspectPreset::tall, 0.24, Corner::bottomLeft, 1.35 / 9, 1 - 1.35 / 16 },
        // The recording's own shape and 4:3 are placed as 16:9.
        { AspectPreset::classic, 0.24, Corner::bottomRight, 0.915625, 0.85 },
        { AspectPreset::original, 0.24, Corner::topLeft, 1.35 / 16, 0.15 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawString(c.aspect).toStdString() + " " + cornerName(c.corner).toStdString());
        EditSettings settings;
        settings.aspect = c.aspect;
        settings.overlaySize = c.size;
        const EditSettings placed = placedInCorner(settings, c.corner);
        EXPECT_NEAR(placed.overlayX, c.x, 1e-12);
        EXPECT_NEAR(placed.overlayY, c.y, 1e-12);
        // Nothing but the centre moves.
        EditSettings expected = settings;
        expected.overlayX = placed.overlayX;
        expected.overlayY = placed.overlayY;
        EXPECT_EQ(placed, expected);
    }
    EXPECT_EQ(cornerName(Corner::topLeft), "Top left");
    EXPECT_EQ(cornerName(Corner::bottomRight), "Bottom right");
    EXPECT_EQ(cornerSymbol(Corner::bottomLeft), "arrow.down.left");
}

// The frame is 1/scale of the picture, centred on the focus but never leaving the picture.
TEST(InspectorEdits, FocusFrameStaysInsideThePicture)
{
    struct Case {
        const char* name;
        QSizeF size;
        double x, y, scale;
        QRectF frame;
    };
    const Case cases[] = {
        { "near the right edge", { 300, 168.75 }, 0.9, 0.5, 2, { 150, 42.1875, 150, 84.375 } },
        { "scale 4, centred", { 300, 168.75 }, 0.5, 0.5, 4, { 112.5, 63.28125, 75, 42.1875 } },
        { "top left corner", { 300, 168.75 }, 0, 0, 2, { 0, 0, 150, 84.375 } },
        { "scale 1 is the whole picture", { 300, 168.75 }, 0.2, 0.7, 1, { 0, 0, 300, 168.75 } },
        { "below 1 counts as 1", { 300, 168.75 }, 0.2, 0.7, 0.5, { 0, 0, 300, 168.75 } },
        { "a non-finite scale counts as 1", { 300, 168.75 }, 0.2, 0.7, std::nan(""), { 0, 0, 300, 168.75 } },
        { "a non-finite focus is the middle", { 300, 200 }, std::nan(""), 0.5, 2, { 75, 50, 150, 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF frame = zoomFocusFrame(c.size, c.x, c.y, c.scale);
        EXPECT_DOUBLE_EQ(frame.x(), c.frame.x());
        EXPECT_DOUBLE_EQ(frame.y(), c.frame.y());
        EXPECT_DOUBLE_EQ(frame.width(), c.frame.width());
        EXPECT_DOUBLE_EQ(frame.height(), c.frame.height());
    }
    EXPECT_TRUE(zoomFocusFrame({ 0, 0 }, 0.5, 0.5, 2).isEmpty());
    EXPECT_TRUE(zoomFocusFrame({ 300, 0 }, 0.5, 0.5, 2).isEmpty());
}

// A press stores the pointer's place as fractions of the picture, limited to 0…1; a picker without
// area stores nothing.
TEST(InspectorEdits, FocusIsThePointerWithinThePicture)
{
    struct Case {
        QPointF at;
        QPointF focus;
    };
    const QSizeF size(300, 168.75);
    const Case cases[] = {
        { { 30, 20 }, { 0.1, 20 / 168.75 } },
        { { 300, 84.375 }, { 1, 0.5 } },
        { { 420, -5 }, { 1, 0 } },
        { { -1, 500 }, { 0, 1 } },
        { { 0, 0 }, { 0, 0 } },
        { { std::nan(""), 10 }, { 0, 10 / 168.75 } },
    };
    for (const Case& c : cases) {
        const auto focus = zoomFocusAt(c.at, size);
        ASSERT_TRUE(focus);
        EXPECT_DOUBLE_EQ(focus->x(), c.focus.x());
        EXPECT_DOUBLE_EQ(focus->y(), c.focus.y());
    }
    EXPECT_NEAR(zoomFocusAt({ 30, 20 }, size)->y(), 0.1185, 1e-4);
    EXPECT_FALSE(zoomFocusAt({ 10, 10 }, { 0, 0 }));
    EXPECT_FALSE(zoomFocusAt({ 10, 10 }, { 300, 0 }));
    EXPECT_FALSE(zoomFocusAt({ 10, 10 }, { -3, 100 }));
}

// The picker's shape: the recording's width over its height, a usable ratio whatever "meta.json" says.
TEST(InspectorEdits, RecordingAspectIsAlwaysDrawable)
{
    struct Case {
        std::int64_t width, height;
        double aspect;
    };
    const Case cases[] = {
        { 1920, 1080, 16.0 / 9.0 },
        { 1280, 800, 1.6 },
        { 1080, 1920, 0.5625 },
        { 640, 0, 10 }, // 640 / max(0, 1) is far too wide to draw: kept at 10:1
        { 0, 1080, 16.0 / 9.0 },
        { 0, 0, 16.0 / 9.0 },
        { -5, 100, 16.0 / 9.0 },
        { 1, 1000, 0.1 },
    };
    for (const Case& c : cases) {
        RecordingMeta meta;
        meta.pixelWidth = c.width;
        meta.pixelHeight = c.height;
        EXPECT_DOUBLE_EQ(recordingAspect(meta), c.aspect) << c.width << " x " << c.height;
    }
}

TEST(InspectorEdits, ZoomLookupAndCount)
{
    EditSettings settings;
    const ZoomRegion a { QUuid::createUuid(), 1, 2, 0.5, 0.5, 2 };
    const ZoomRegion b { QUuid::createUuid(), 3, 4, 0.5, 0.5, 2 };
    settings.zooms = { a, b };
    EXPECT_EQ(zoomIndex(settings, b.id), 1u);
    EXPECT_FALSE(zoomIndex(settings, QUuid()));
    EXPECT_FALSE(zoomIndex(settings, QUuid::createUuid()));

    EXPECT_EQ(zoomCountText(0), "No zooms yet. Add one at the playhead.");
    EXPECT_EQ(zoomCountText(1), "1 zooms. Click a block in the zoom lane under the timeline to edit it.");
    EXPECT_EQ(zoomCountText(12), "12 zooms. Click a block in the zoom lane under the timeline to edit it.");
}

// The running state wins over the list; then an empty list asks to create, a full one to create again.
TEST(InspectorEdits, CreateButtonStates)
{
    EXPECT_EQ(createCaptionsState(true, false), CreateCaptionsState::running);
    EXPECT_EQ(createCaptionsState(true, true), CreateCaptionsState::running);
    EXPECT_EQ(createCaptionsState(false, false), CreateCaptionsState::first);
    EXPECT_EQ(createCaptionsState(false, true), CreateCaptionsState::again);
    EXPECT_EQ(createCaptionsText(CreateCaptionsState::running), "Listening to your recording");
    EXPECT_EQ(speechModelDownloadText(0), "Getting the speech model: 0%");
    EXPECT_EQ(speechModelDownloadText(0.426), "Getting the speech model: 42%");
    EXPECT_EQ(speechModelDownloadText(1), "Getting the speech model: 100%");
    EXPECT_EQ(createCaptionsText(CreateCaptionsState::first), "Create from my voice");
    EXPECT_EQ(createCaptionsText(CreateCaptionsState::again), "Create again");
}

TEST(InspectorEdits, CaptionEditsTouchOnlyTheirCaption)
{
    EditSettings settings;
    const CaptionItem a = caption(1, "First"), b = caption(2, "Second"), c = caption(3, "Third");
    settings.captions = { a, b, c };

    const EditSettings typed = withCaptionText(settings, b.id, "");
    ASSERT_EQ(typed.captions.size(), 3u);
    // An emptied caption stays in the list.
    EXPECT_EQ(typed.captions[1].text, "");
    EXPECT_EQ(typed.captions[1].start, 2);
    EXPECT_EQ(typed.captions[0], a);
    EXPECT_EQ(typed.captions[2], c);

    const EditSettings removed = withoutCaption(settings, b.id);
    ASSERT_EQ(removed.captions.size(), 2u);
    EXPECT_EQ(removed.captions[0], a);
    EXPECT_EQ(removed.captions[1], c);
    // A caption already gone (an undo a moment before) changes nothing.
    EXPECT_EQ(withoutCaption(removed, b.id), removed);
    EXPECT_EQ(withCaptionText(removed, b.id, "late"), removed);
}

TEST(InspectorEdits, LabelsAndTimes)
{
    EXPECT_EQ(capitalised("webcam"), "Webcam");
    EXPECT_EQ(capitalised("instant"), "Instant");
    EXPECT_EQ(capitalised(""), "");
    EXPECT_EQ(formatElapsed(65.4), "1:05");
    EXPECT_EQ(formatElapsed(std::numeric_limits<double>::infinity()), "0:00");
    EXPECT_EQ(formatElapsed(std::nan("")), "0:00");
}
