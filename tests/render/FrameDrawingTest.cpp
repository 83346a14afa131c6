#include "render/FrameDrawing.h"

#include "DrawingFixtures.h"
#include "project/EditSettings.h"
#include "render/AvatarRenderer.h"
#include "render/CaptionImages.h"
#include "render/RenderSnapshot.h"
#include "render/YuvPicture.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace tavelo;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

RecordingMeta recording(double pointerX = 0.5, double pointerY = 0.5)
{
    RecordingMeta meta;
    meta.pixelWidth = 2880;
    meta.pixelHeight = 1800;
    meta.scale = 2;
    meta.duration = 10;
    meta.cursor = { CursorSample { 0, pointerX, pointerY } };
    return meta;
}

// Settings with nothing over the screen but what a test turns on.
EditSettings plainSettings()
{
    EditSettings settings;
    settings.backgroundKind = BackgroundKind::solid;
    settings.solidColor = RGBA { 0.2, 0.3, 0.8, 1 };
    settings.showCursor = false;
    settings.overlayMode = OverlayMode::none;
    return settings;
}

QImage solidPicture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Four quadrants: red top-left, green top-right, blue bottom-left, yellow bottom-right.
QImage quadrants(int width = 2880, int height = 1800)
{
    QImage image = solidPicture(width, height, Qt::red);
    QPainter p(&image);
    p.fillRect(QRect(width / 2, 0, width - width / 2, height / 2), Qt::green);
    p.fillRect(QRect(0, height / 2, width / 2, height - height / 2), Qt::blue);
    p.fillRect(QRect(width / 2, height / 2, width - width / 2, height - height / 2), Qt::yellow);
    return image;
}

QImage compose(const EditSettings& settings, const QImage& screen, const QImage& camera = {}, double t = 2,
    const RecordingMeta& meta = recording(), QSize size = QSize(1920, 1080))
{
    const RenderSnapshot snapshot(meta, settings, VoiceTrack {}, kInf);
    return composeFrame(screen, camera, snapshot, t, size);
}

int brightness(QColor c)
{
    return c.red() + c.green() + c.blue();
}

// How far two frames of one size differ: the largest difference of a channel, the pixels that
// differ at all, and the differences summed.
struct FrameDifference {
    int worst = 0;
    qint64 differing = 0;
    double total = 0;
};

FrameDifference compareFrames(const QImage& first, const QImage& second)
{
    FrameDifference difference;
    for (int y = 0; y < first.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        for (int x = 0; x < first.width(); ++x) {
            const int d = std::max({ std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x])) });
            difference.worst = std::max(difference.worst, d);
            difference.differing += d > 0;
            difference.total += d;
        }
    }
    return difference;
}

void expectColour(QColor actual, QColor expected, int tolerance = 3)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
}

} // namespace

TEST(FrameDrawing, DefaultPlacementAt1920x1080)
{
    const EditSettings settings; // padding 0.06, corners 22, shadow 0.5
    const ScreenPlacement p = placeScreen(settings, QSizeF(2880, 1800), ZoomView {}, 1920, 1080);
    // Margin 64.8: the area is 1790.4 × 950.4, wider than 16:10, so the height fits.
    EXPECT_NEAR(p.screenRect.y(), 64.8, 1e-9);
    EXPECT_NEAR(p.screenRect.height(), 950.4, 1e-9);
    EXPECT_NEAR(p.screenRect.width(), 950.4 * 1.6, 1e-9);
    EXPECT_NEAR(p.screenRect.x(), 960 - 950.4 * 0.8, 1e-9);
    EXPECT_EQ(p.cropRect, QRectF(0, 0, 2880, 1800));
    EXPECT_DOUBLE_EQ(p.cornerRadius, 22);
    EXPECT_TRUE(p.shadow);
    EXPECT_DOUBLE_EQ(p.shadowAlpha, 0.35);
    EXPECT_EQ(p.shadowRect, p.screenRect.translated(0, 10));
    EXPECT_DOUBLE_EQ(p.shadowSigma, 28);
}

TEST(FrameDrawing, PlacementFollowsTheShorterSideAndTheBackgroundKind)
{
    EditSettings settings;
    // Tall 1080 × 1920: unit 1, the margin and width follow the 1080-pixel width.
    ScreenPlacement tall = placeScreen(settings, QSizeF(2880, 1800), ZoomView {}, 1080, 1920);
    EXPECT_NEAR(tall.screenRect.x(), 64.8, 1e-9);
    EXPECT_NEAR(tall.screenRect.width(), 950.4, 1e-9);
    EXPECT_NEAR(tall.screenRect.height(), 594, 1e-9);
    EXPECT_DOUBLE_EQ(tall.cornerRadius, 22);
    // 4K: everything at twice the size.
    const ScreenPlacement big = placeScreen(settings, QSizeF(2880, 1800), ZoomView {}, 3840, 2160);
    EXPECT_NEAR(big.screenRect.y(), 129.6, 1e-9);
    EXPECT_DOUBLE_EQ(big.shadowSigma, 56);
    EXPECT_DOUBLE_EQ(big.cornerRadius, 44);
    // None: no margin, no shadow.
    settings.backgroundKind = BackgroundKind::none;
    const ScreenPlacement none = placeScreen(settings, QSizeF(2880, 1800), ZoomView {}, 1920, 1080);
    EXPECT_EQ(none.screenRect, QRectF(96, 0, 1728, 1080));
    EXPECT_FALSE(none.shadow);
    // A hostile padding keeps a screen area.
    settings.backgroundKind = BackgroundKind::gradient;
    settings.padding = 7;
    const ScreenPlacement padded = placeScreen(settings, QSizeF(2880, 1800), ZoomView {}, 1920, 1080);
    EXPECT_GT(padded.screenRect.height(), 0);
}

// A zoom of 2 focused on (0.9, 0.1) clamps to (0.75, 0.25): the right half of the top half.
TEST(FrameDrawing, ZoomFocusIsClampedInsideThePicture)
{
    const EditSettings settings;
    const ScreenPlacement p = placeScreen(settings, QSizeF(2880, 1800), ZoomView { 2, 0.9, 0.1 }, 1920, 1080);
    EXPECT_EQ(p.cropRect, QRectF(1440, 0, 1440, 900));
    EXPECT_NEAR(p.zoomFactor, p.screenRect.width() / 1440, 1e-12);
    const ScreenPlacement below
        = placeScreen(settings, QSizeF(2880, 1800), ZoomView { 0.5, 0.1, 0.1 }, 1920, 1080);
    EXPECT_EQ(below.cropRect, QRectF(0, 0, 2880, 1800));

    EditSettings zoomed = plainSettings();
    zoomed.zooms = { ZoomRegion { QUuid::createUuid(), 0, 10, 0.9, 0.1, 2 } };
    const QImage frame = compose(zoomed, quadrants(), {}, 2);
    const QPointF centre = p.screenRect.center();
    expectColour(frame.pixelColor(centre.toPoint()), Qt::green);
    expectColour(frame.pixelColor(int(p.screenRect.left() + 40), int(p.screenRect.top() + 40)), Qt::green);
    expectColour(
        frame.pixelColor(int(p.screenRect.right() - 40), int(p.screenRect.bottom() - 40)), Qt::green);
    // Before the zoom eases in (t = 0) the whole picture shows.
    const QImage start = compose(zoomed, quadrants(), {}, 0);
    expectColour(start.pixelColor(int(p.screenRect.left() + 40), int(p.screenRect.top() + 40)), Qt::red);
}

TEST(FrameDrawing, CornersShowTheBackgroundAndTheShadowFallsBelow)
{
    EditSettings settings = plainSettings();
    const QColor background = QColor::fromRgbF(0.2f, 0.3f, 0.8f);
    const QImage frame = compose(settings, solidPicture(2880, 1800, Qt::white));
    const ScreenPlacement p = placeScreen(settings, QSizeF(2880, 1800), ZoomView {}, 1920, 1080);
    const QRect r = p.screenRect.toAlignedRect();
    // Inside the rounded corner's cut the background (darkened a little by the shadow) shows.
    const QColor corner = frame.pixelColor(r.left() + 1, r.top() + 1);
    EXPECT_LT(brightness(corner), brightness(background) + 6);
    expectColour(frame.pixelColor(r.left() + 30, r.top() + 30), Qt::white, 0);
    expectColour(frame.pixelColor(r.center()), Qt::white, 0);
    // The shadow: darker 20 px below the screen than 20 px above it, both darker than far away.
    const int x = r.center().x();
    const int below = brightness(frame.pixelColor(x, int(p.screenRect.bottom()) + 20));
    const int above = brightness(frame.pixelColor(x, int(p.screenRect.top()) - 20));
    EXPECT_LT(below + 20, above);
    EXPECT_LT(above, brightness(background));
    expectColour(frame.pixelColor(5, 5), background, 1);

    // Corners of 0.4 pixel stay square; the shadow is still drawn.
    settings.cornerRadius = 0.4;
    const QImage square = compose(settings, solidPicture(2880, 1800, Qt::white));
    expectColour(square.pixelColor(r.left() + 1, r.top() + 1), Qt::white, 0);
    EXPECT_LT(brightness(square.pixelColor(x, int(p.screenRect.bottom()) + 20)), brightness(background));
}

TEST(FrameDrawing, KindNoneHasNoMarginNoShadowAndBlack)
{
    EditSettings settings = plainSettings();
    settings.backgroundKind = BackgroundKind::none;
    settings.cornerRadius = 0;
    const QImage frame = compose(settings, solidPicture(2880, 1800, Qt::white));
    EXPECT_EQ(frame.pixelColor(95, 540), QColor(Qt::black));
    EXPECT_EQ(frame.pixelColor(10, 1079), QColor(Qt::black));
    expectColour(frame.pixelColor(96, 0), Qt::white, 0);
    expectColour(frame.pixelColor(1823, 1079), Qt::white, 0);
    EXPECT_EQ(frame.pixelColor(1824, 540), QColor(Qt::black));
}

TEST(FrameDrawing, NoScreenDrawsTheBackgroundOnly)
{
    const EditSettings settings = plainSettings();
    const QImage frame = compose(settings, QImage());
    expectColour(frame.pixelColor(960, 540), QColor::fromRgbF(0.2f, 0.3f, 0.8f), 1);
}

// The pointer's tip lands where the recorded pointer was, through the same fit and zoom as the
// picture, at the recorded picture's scale.
TEST(FrameDrawing, PointerTipFollowsTheScreenThroughTheZoom)
{
    EditSettings settings = plainSettings();
    settings.showCursor = true;
    const QImage grey = solidPicture(2880, 1800, QColor(128, 128, 128));
    const ScreenPlacement fit = placeScreen(settings, QSizeF(2880, 1800), ZoomView {}, 1920, 1080);
    const QImage frame = compose(settings, grey, {}, 2, recording(0.5, 0.5));
    const double k = fit.zoomFactor;
    const QPointF tip = fit.pictureToFrame().map(QPointF(1440, 900));
    EXPECT_NEAR(tip.x(), 960, 1e-9);
    EXPECT_NEAR(tip.y(), 540, 1e-9);
    const int size = 70; // 22 × 1.6 × 2
    auto near = [&](QPointF base, double dx, double dy) {
        return frame.pixelColor((base + QPointF(dx, dy) * size * k).toPoint());
    };
    EXPECT_LT(brightness(near(tip, 0.1, 0.45)), 100); // the arrow's body
    EXPECT_GT(brightness(near(tip, -0.03, 0.4)), 600); // the white rim
    expectColour(near(tip, 0.3, -0.2), QColor(128, 128, 128), 2); // above-right: screen
    expectColour(near(tip, 0.8, 0.3), QColor(128, 128, 128), 2);

    // Zoomed 2× on (0.75, 0.25) with the pointer at (0.8, 0.2): twice as large, still on its spot.
    settings.zooms = { ZoomRegion { QUuid::createUuid(), 0, 10, 0.75, 0.25, 2 } };
    const QImage zoomed = compose(settings, grey, {}, 2, recording(0.8, 0.2));
    const ScreenPlacement zp
        = placeScreen(settings, QSizeF(2880, 1800), ZoomView { 2, 0.75, 0.25 }, 1920, 1080);
    const QPointF ztip = zp.pictureToFrame().map(QPointF(0.8 * 2880, 0.2 * 1800));
    const double zk = zp.zoomFactor;
    EXPECT_NEAR(zk, 2 * k, 1e-9);
    EXPECT_LT(brightness(zoomed.pixelColor((ztip + QPointF(0.1, 0.45) * size * zk).toPoint())), 100);
    EXPECT_LT(brightness(zoomed.pixelColor((ztip + QPointF(0.36, 0.8) * size * zk).toPoint())), 100);
    // The pointer outside the view is cut with the screen: at (0.1, 0.9) nothing shows.
    const QImage outside = compose(settings, grey, {}, 2, recording(0.1, 0.9));
    int dark = 0;
    for (int y = 0; y < 1080; y += 3) {
        for (int x = 0; x < 1920; x += 3)
            dark += brightness(outside.pixelColor(x, y)) < 100;
    }
    EXPECT_EQ(dark, 0);
}

TEST(FrameDrawing, BubblePlacement)
{
    EditSettings settings; // size 0.24, centre (0.88, 0.82), ring 4
    const QRectF bubble = placeBubble(settings, 1920, 1080);
    // S = 259.2, M = 12: bottom-left corner at (1560, 64.8) from the bottom.
    EXPECT_NEAR(bubble.width(), 259.2, 1e-9);
    EXPECT_NEAR(bubble.x(), 1560, 1e-9);
    EXPECT_NEAR(1080 - bubble.bottom(), 64.8, 1e-9);
    settings.overlayX = 1;
    settings.overlayY = 1;
    const QRectF corner = placeBubble(settings, 1920, 1080);
    EXPECT_NEAR(corner.x(), 1920 - 259.2 - 12, 1e-9);
    EXPECT_NEAR(corner.bottom(), 1080 - 12, 1e-9);
    settings.overlayX = 0;
    settings.overlayY = 0;
    const QRectF topLeft = placeBubble(settings, 1920, 1080);
    EXPECT_NEAR(topLeft.x(), 12, 1e-9);
    EXPECT_NEAR(topLeft.y(), 12, 1e-9);
    settings.overlaySize = 5; // larger than the frame: at the margin
    const QRectF huge = placeBubble(settings, 1920, 1080);
    EXPECT_NEAR(huge.x(), 12, 1e-9);
    EXPECT_NEAR(1080 - huge.bottom(), 12, 1e-9);
}

TEST(FrameDrawing, WebcamBubbleWithItsRing)
{
    EditSettings settings = plainSettings();
    settings.overlayMode = OverlayMode::webcam;
    const QImage camera = solidPicture(1280, 720, QColor(20, 200, 40));
    const QImage frame = compose(settings, {}, camera);
    const QRectF bubble = placeBubble(settings, 1920, 1080);
    const QPointF c = bubble.center();
    const double radius = bubble.width() / 2;
    expectColour(frame.pixelColor(c.toPoint()), QColor(20, 200, 40), 1);
    // The ring of width 4 just outside the circle, then the background.
    expectColour(frame.pixelColor(QPointF(c.x() + radius + 2, c.y()).toPoint()), Qt::white, 20);
    expectColour(frame.pixelColor(QPointF(c.x(), c.y() - radius - 2).toPoint()), Qt::white, 20);
    expectColour(frame.pixelColor(QPointF(c.x() + radius + 8, c.y()).toPoint()),
        QColor::fromRgbF(0.2f, 0.3f, 0.8f), 1);
    // Round: the square's corner shows the background.
    expectColour(
        frame.pixelColor(bubble.topLeft().toPoint() + QPoint(4, 4)), QColor::fromRgbF(0.2f, 0.3f, 0.8f), 1);

    // A ring of 0.2 at unit 1 is not drawn; no camera picture: no bubble at all.
    settings.overlayBorderWidth = 0.2;
    const QImage thin = compose(settings, {}, camera);
    const QRectF b2 = placeBubble(settings, 1920, 1080);
    expectColour(thin.pixelColor(QPointF(b2.center().x() + b2.width() / 2 + 1.5, b2.center().y()).toPoint()),
        QColor::fromRgbF(0.2f, 0.3f, 0.8f), 2);
    const QImage noCamera = compose(settings, {}, {});
    expectColour(noCamera.pixelColor(c.toPoint()), QColor::fromRgbF(0.2f, 0.3f, 0.8f), 1);
}

TEST(FrameDrawing, CameraBubbleCropsMirrorsAndFilters)
{
    QImage camera = solidPicture(400, 200, Qt::black);
    QPainter(&camera).fillRect(QRect(100, 0, 100, 200), Qt::red); // left half of the centred square
    EditSettings settings;
    settings.mirrorCamera = false;
    QImage bubble = cameraBubble(camera, settings, 100);
    ASSERT_EQ(bubble.size(), QSize(100, 100));
    expectColour(bubble.pixelColor(20, 50), Qt::red, 0);
    expectColour(bubble.pixelColor(80, 50), Qt::black, 0);
    settings.mirrorCamera = true;
    bubble = cameraBubble(camera, settings, 100);
    expectColour(bubble.pixelColor(20, 50), Qt::black, 0);
    expectColour(bubble.pixelColor(80, 50), Qt::red, 0);
    settings.cameraFilter = CameraFilter::mono;
    bubble = cameraBubble(camera, settings, 100);
    const QColor grey = bubble.pixelColor(80, 50);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_GT(grey.red(), 30);
}

TEST(FrameDrawing, AvatarBubbleShowsTheFace)
{
    EditSettings settings = plainSettings();
    settings.overlayMode = OverlayMode::avatar;
    settings.avatarIndex = 7;
    const QImage frame = compose(settings, {});
    const QImage face = AvatarRenderer::avatarImage(7, 0);
    ASSERT_FALSE(face.isNull());
    const QRectF bubble = placeBubble(settings, 1920, 1080);
    // Near the top of the circle the face's pastel background shows.
    const QColor top = frame.pixelColor(QPointF(bubble.center().x(), bubble.top() + 6).toPoint());
    expectColour(top, face.pixelColor(320, 12), 12);
}

TEST(FrameDrawing, CaptionPlacement)
{
    const EditSettings settings; // centre (0.5, 0.88)
    // Centred at x; its centre at 0.12 of the height above the bottom.
    const QPoint p = placeCaption(QSize(400, 60), settings, 1920, 1080);
    EXPECT_EQ(p.x(), 760);
    EXPECT_EQ(1080 - (p.y() + 60), int(std::round(0.12 * 1080 - 30)));
    // Halves round away from zero: 0.5 × 1921 − 50 = 910.5.
    EXPECT_EQ(placeCaption(QSize(100, 60), settings, 1921, 1080).x(), 911);
    // Wider or taller than the frame: at 0 on that axis.
    EXPECT_EQ(placeCaption(QSize(2000, 60), settings, 1920, 1080).x(), 0);
    EXPECT_EQ(placeCaption(QSize(100, 1200), settings, 1920, 1080).y(), 1080 - 1200);
    EditSettings right = settings;
    right.captionX = 1;
    right.captionY = 0;
    const QPoint corner = placeCaption(QSize(400, 60), right, 1920, 1080);
    EXPECT_EQ(corner, QPoint(1520, 0));
}

TEST(FrameDrawing, CaptionOfTheMomentIsDrawn)
{
    EditSettings settings = plainSettings();
    settings.captions = { CaptionItem { QUuid::createUuid(), 1, 3, QStringLiteral("Click Save") } };
    const QImage with = compose(settings, {}, {}, 2);
    const QImage without = compose(settings, {}, {}, 4);
    const int y = int(1080 * 0.88);
    int changed = 0;
    for (int x = 700; x < 1220; ++x)
        changed += with.pixel(x, y) != without.pixel(x, y);
    EXPECT_GT(changed, 100);
    // A huge caption on a small frame is cut to the frame's width and placed at x = 0.
    settings.captionFontSize = 400;
    settings.captions[0].text = QStringLiteral("Extraordinarily");
    ASSERT_EQ(captionImage(settings.captions[0].text, settings, 200, 180).width(), 200);
    const QImage small = compose(settings, {}, {}, 2, recording(), QSize(200, 180));
    EXPECT_NE(small.pixelColor(0, 90), QColor::fromRgbF(0.2f, 0.3f, 0.8f));
}

// The presenter and the caption are drawn a few rows at a time: every row of them is there.
TEST(FrameDrawing, PresenterAndCaptionAreDrawnWhole)
{
    const QColor background = QColor::fromRgbF(0.2f, 0.3f, 0.8f);
    EditSettings settings = plainSettings();
    settings.overlayMode = OverlayMode::webcam;
    settings.overlayRoundness = 0; // square, so that every row of it reaches the same columns
    settings.overlayBorderWidth = 0;
    settings.overlaySize = 0.4;
    settings.captions = { CaptionItem { QUuid::createUuid(), 1, 3, QStringLiteral("Every row of it") } };
    // Darker to lighter from top to bottom.
    QImage camera(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < camera.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(camera.scanLine(y)), camera.width(), qRgb(250, y / 2, 10));
    const QImage frame = compose(settings, {}, camera, 2);

    const QRect bubble = placeBubble(settings, 1920, 1080).toAlignedRect().adjusted(2, 2, -2, -2);
    ASSERT_GT(bubble.height(), 200);
    int lastGreen = -1;
    for (int y = bubble.top(); y <= bubble.bottom(); ++y) {
        for (const int x : { bubble.left(), bubble.center().x(), bubble.right() })
            ASSERT_EQ(frame.pixelColor(x, y).red(), 250) << "presenter at " << x << "," << y;
        const int green = frame.pixelColor(bubble.center().x(), y).green();
        ASSERT_GE(green, lastGreen) << "row " << y;
        lastGreen = green;
    }

    // The caption's picture over the background, premultiplied: picture + (1 − alpha) × background.
    const QImage caption = captionImage(settings.captions[0].text, settings, 1920, 1080)
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(caption.isNull());
    const QPoint at = placeCaption(caption.size(), settings, 1920, 1080);
    for (int y = 0; y < caption.height(); ++y)
        for (int x = 0; x < caption.width(); ++x) {
            const QRgb over = caption.pixel(x, y);
            const int keep = 255 - qAlpha(over);
            const QColor expected(qRed(over) + background.red() * keep / 255,
                qGreen(over) + background.green() * keep / 255, qBlue(over) + background.blue() * keep / 255);
            const QColor actual = frame.pixelColor(at + QPoint(x, y));
            ASSERT_NEAR(actual.red(), expected.red(), 2) << "caption at " << x << "," << y;
            ASSERT_NEAR(actual.green(), expected.green(), 2) << "caption at " << x << "," << y;
            ASSERT_NEAR(actual.blue(), expected.blue(), 2) << "caption at " << x << "," << y;
        }
}

// The preview and an export draw at the same time on their own threads through the shared caches;
// each gets exactly the frames it would get alone.
TEST(FrameDrawing, TwoRenderThreadsDrawTheSameFramesAsOne)
{
    EditSettings first;
    first.captions = { CaptionItem { QUuid::createUuid(), 0, 10, QStringLiteral("Both at once") } };
    first.zooms = { ZoomRegion { QUuid::createUuid(), 1, 5, 0.3, 0.6, 2 } };
    first.overlayMode = OverlayMode::avatar;
    EditSettings second = first;
    second.backgroundKind = BackgroundKind::blur;
    second.captionBox = false;
    second.overlayMode = OverlayMode::webcam;
    second.cameraFilter = CameraFilter::noir;
    const RenderSnapshot a(recording(0.3, 0.6), first, VoiceTrack {}, kInf);
    const RenderSnapshot b(recording(0.7, 0.2), second, VoiceTrack {}, kInf);
    const QImage screen = quadrants(1440, 900);
    const QImage camera = solidPicture(640, 360, QColor(200, 120, 90));
    const double times[] = { 0.5, 1.2, 1.9, 2.6, 3.3, 5.5 };

    auto run = [&](const RenderSnapshot& snapshot, QSize size) {
        std::vector<QImage> frames;
        for (double t : times)
            frames.push_back(composeFrame(screen, camera, snapshot, t, size));
        return frames;
    };
    const std::vector<QImage> aloneA = run(a, QSize(640, 360));
    const std::vector<QImage> aloneB = run(b, QSize(480, 480));
    std::vector<QImage> togetherA, togetherB;
    std::thread preview([&] { togetherA = run(a, QSize(640, 360)); });
    std::thread exporting([&] { togetherB = run(b, QSize(480, 480)); });
    preview.join();
    exporting.join();
    EXPECT_EQ(togetherA, aloneA);
    EXPECT_EQ(togetherB, aloneB);
}

// An "edit.json" of extreme but finite values still draws a frame, within a bounded amount of
// memory. (What it costs in time is the compose benchmark's.)
TEST(FrameDrawing, ExtremeSettingsDrawAFrameInBoundedMemory)
{
    const QByteArray file = tavelo::testing::extremeEditJson();
    const EditSettingsDecoding decoded = decodeEditSettingsOver(file, EditSettings {});
    ASSERT_TRUE(decoded.validJson);
    ASSERT_TRUE(decoded.fallenBackKeys.empty());
    RecordingMeta meta = recording();
    meta.scale = 1e9;
    const RenderSnapshot snapshot(meta, decoded.settings, VoiceTrack {}, 10);
    const QImage screen = quadrants(1280, 720);
    QImage frame;
    const qint64 growth = tavelo::testing::peakMemoryGrowth(
        [&] { frame = composeFrame(screen, QImage(), snapshot, 2, QSize(1920, 1080)); });
    ASSERT_FALSE(frame.isNull());
    if (growth >= 0) {
        EXPECT_LT(growth, qint64(400) << 20) << "bytes at the peak";
    }
}

// An opaque screen picture (RGB32, as the decoder gives) is scaled without the painter where it
// covers whole pixels; a premultiplied copy of it is still drawn by the painter throughout. Both
// must give the same frame, whatever the scale, zoom, size and shape, but for a level here and
// there (the painter's steps along a row round a little differently; past 2048 pixels it starts
// them over where this scaler may not, so a column there may be off by a few levels).
TEST(FrameDrawing, OpaqueScreenScaledWithoutThePainterLooksTheSame)
{
    struct Case {
        const char* name;
        QSize picture;
        QSize output;
        double zoom; // 1 is none
        BackgroundKind kind;
        int tolerance;
    };
    const Case cases[] = {
        { "1080p screen, 1080p frame", QSize(1920, 1080), QSize(1920, 1080), 1, BackgroundKind::gradient, 1 },
        { "retina screen, 1080p frame", QSize(2880, 1800), QSize(1920, 1080), 1, BackgroundKind::gradient,
            1 },
        { "zoomed in past its own size", QSize(1920, 1080), QSize(1920, 1080), 2.3, BackgroundKind::gradient,
            1 },
        { "no background, tall frame", QSize(1600, 1000), QSize(1080, 1920), 1, BackgroundKind::none, 1 },
        { "odd sizes", QSize(1279, 719), QSize(853, 479), 1.37, BackgroundKind::solid, 1 },
        { "wider than a painter span", QSize(2880, 1800), QSize(3840, 2160), 1, BackgroundKind::gradient, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fine detail everywhere, so that a sample taken a pixel off shows.
        QImage opaque(c.picture, QImage::Format_RGB32);
        for (int y = 0; y < opaque.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(opaque.scanLine(y));
            for (int x = 0; x < opaque.width(); ++x)
                line[x] = qRgb((x * 7 + y * 3) % 256, (x ^ y) & 0xff, (x * y / 5) % 256);
        }
        EditSettings settings;
        settings.backgroundKind = c.kind;
        settings.overlayMode = OverlayMode::none;
        if (c.zoom != 1) settings.zooms = { ZoomRegion { QUuid::createUuid(), 0, 10, 0.37, 0.61, c.zoom } };
        RecordingMeta meta = recording(0.4, 0.3);
        meta.pixelWidth = c.picture.width();
        meta.pixelHeight = c.picture.height();
        const QImage fast = compose(settings, opaque, {}, 5, meta, c.output);
        const QImage painted = compose(
            settings, opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied), {}, 5, meta, c.output);
        ASSERT_EQ(fast.size(), painted.size());
        const FrameDifference difference = compareFrames(fast, painted);
        EXPECT_LE(difference.worst, c.tolerance);
        EXPECT_LT(difference.differing, qint64(fast.width()) * fast.height() / 100) << "pixels off at all";
    }
}

TEST(FrameDrawing, ScreenDrawnFromTheDecodersPlanesLooksAsFromItsRgbPicture)
{
    struct Case {
        const char* name;
        QSize picture;
        QSize output;
        double zoom; // 1 is none
        BackgroundKind kind;
        double cornerRadius;
    };
    const Case cases[] = {
        { "the default look", QSize(1920, 1080), QSize(1920, 1080), 1, BackgroundKind::gradient, 12 },
        { "zoomed in past its own size", QSize(1920, 1080), QSize(1920, 1080), 2.3, BackgroundKind::gradient,
            12 },
        { "no background, square corners", QSize(1600, 1000), QSize(1080, 1920), 1, BackgroundKind::none, 0 },
        { "odd sizes", QSize(1279, 719), QSize(853, 479), 1.37, BackgroundKind::solid, 30 },
        // These two need the screen in RGB and convert it first.
        { "blurred screen behind", QSize(1280, 720), QSize(1280, 720), 1, BackgroundKind::blur, 12 },
        { "below half size", QSize(1920, 1080), QSize(640, 360), 1, BackgroundKind::solid, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const YuvPicture planes
            = tavelo::testing::wavePlanes(c.picture.width(), c.picture.height(), YuvMatrix::bt601);
        const QImage rgb = yuvPictureToImage(planes);
        ASSERT_EQ(rgb.size(), c.picture);
        EditSettings settings;
        settings.backgroundKind = c.kind;
        settings.cornerRadius = c.cornerRadius;
        settings.overlayMode = OverlayMode::none;
        if (c.zoom != 1) settings.zooms = { ZoomRegion { QUuid::createUuid(), 0, 10, 0.37, 0.61, c.zoom } };
        RecordingMeta meta = recording(0.4, 0.3);
        meta.pixelWidth = c.picture.width();
        meta.pixelHeight = c.picture.height();
        const RenderSnapshot snapshot(meta, settings, VoiceTrack {}, kInf);
        QImage fromPlanes(c.output, QImage::Format_ARGB32_Premultiplied);
        composeFrame(fromPlanes, planes, {}, snapshot, 5);
        const QImage fromRgb = compose(settings, rgb, {}, 5, meta, c.output);
        ASSERT_EQ(fromPlanes.size(), fromRgb.size());
        const FrameDifference difference = compareFrames(fromPlanes, fromRgb);
        EXPECT_LE(difference.worst, 6);
        EXPECT_LT(difference.total / (qint64(fromRgb.width()) * fromRgb.height()), 1.0) << "mean difference";
    }
}
