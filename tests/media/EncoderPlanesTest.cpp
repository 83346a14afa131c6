#include "media/ExportPipeline.h"
#include "media/YuvConversion.h"

#include "project/EditSettings.h"
#include "render/DrawingFixtures.h"
#include "render/FrameDrawing.h"
#include "render/RenderSnapshot.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

using namespace tavelo;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

RecordingMeta recording(QSize size)
{
    RecordingMeta meta;
    meta.pixelWidth = size.width();
    meta.pixelHeight = size.height();
    meta.scale = 1;
    meta.duration = 10;
    meta.cursor = { CursorSample { 0, 0.4, 0.3 } };
    return meta;
}

// The largest difference between two sets of 4:2:0 planes of a w × h picture, and how many samples
// differ by more than 2.
struct Difference {
    int worst = 0;
    qint64 marked = 0;
};

Difference compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    Difference difference;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        difference.worst = std::max(difference.worst, d);
        difference.marked += d > 2;
    }
    return difference;
}

} // namespace

// Where the screen goes to the encoder straight from the decoder's planes, the frame is what
// converting the whole drawn frame gives: the pointer, the presenter and the caption over the
// screen included, and nothing left out around them or at the rounded corners.
TEST(EncoderPlanes, ScreenStraightFromThePlanesIsTheDrawnFrame)
{
    struct Case {
        const char* name;
        QSize picture;
        QSize output;
        double zoom;
        OverlayMode overlay;
        bool caption;
        bool direct; // the screen goes to the encoder straight from its planes
    };
    const Case cases[] = {
        { "pointer, presenter and caption", QSize(1920, 1080), QSize(1920, 1080), 1, OverlayMode::webcam,
            true, true },
        { "zoomed in", QSize(1920, 1080), QSize(1280, 720), 2.3, OverlayMode::avatar, false, true },
        { "odd sizes", QSize(1279, 719), QSize(853, 479), 1.37, OverlayMode::webcam, true, true },
        { "BT.601 planes are drawn in RGB", QSize(1280, 720), QSize(1280, 720), 1, OverlayMode::none, true,
            false },
    };
    const QImage camera = tavelo::testing::syntheticCamera(640, 480);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const YuvPicture planes = tavelo::testing::wavePlanes(
            c.picture.width(), c.picture.height(), c.direct ? YuvMatrix::bt709 : YuvMatrix::bt601);
        EditSettings settings;
        settings.overlayMode = c.overlay;
        if (c.zoom != 1) settings.zooms = { ZoomRegion { QUuid::createUuid(), 0, 10, 0.37, 0.61, c.zoom } };
        if (c.caption)
            settings.captions = { CaptionItem { QUuid::createUuid(), 1, 9, QStringLiteral("Click Save") } };
        const RenderSnapshot snapshot(recording(c.picture), settings, VoiceTrack {}, kInf);

        ComposedFrame frame;
        frame.image = QImage(c.output, QImage::Format_ARGB32_Premultiplied);
        // Stale pixels where the screen is left out must not reach the encoder.
        frame.image.fill(Qt::magenta);
        composeFrame(frame.image, planes, camera, snapshot, 5, &frame.direct);
        EXPECT_EQ(!frame.direct.area.isEmpty(), c.direct);
        frame.screen = planes;
        std::vector<std::uint8_t> direct;
        encoderPlanes(frame, direct);

        ComposedFrame whole;
        whole.image = QImage(c.output, QImage::Format_ARGB32_Premultiplied);
        composeFrame(whole.image, planes, camera, snapshot, 5);
        std::vector<std::uint8_t> converted;
        encoderPlanes(whole, converted);

        ASSERT_EQ(direct.size(), converted.size());
        const Difference difference = compare(direct, converted);
        EXPECT_LE(difference.worst, 6);
        EXPECT_LT(difference.marked, qint64(direct.size()) / 200) << "samples off by more than 2";
    }
}
