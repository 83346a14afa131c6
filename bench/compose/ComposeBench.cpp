// Steady-state cost of drawing one output frame on one thread: the default look (gradient,
// margin, rounded corners, shadow, pointer, webcam bubble, caption) during a zoom, from a synthetic
// 2880 × 1800 screen picture, at 1920 × 1080 and 3840 × 2160; the blurred-screen background; and
// frames of a hostile "edit.json" (the largest pointer, a caption of a million characters), and of
// one with every value at its extreme, with the memory those take. Also the recorded screen alone,
// scaled into a 1080p frame from the decoder's YUV planes and from its RGB picture, and from the
// decoder's planes into an encoder's ("screen" runs only these). And the blur of the screen's 1080p
// shadow, on a thread's first frame and after it ("shadow" runs only these).

#include "project/EditSettings.h"
#include "render/Backgrounds.h"
#include "render/FrameDrawing.h"
#include "render/GaussianBlur.h"
#include "render/PictureScaling.h"
#include "render/RenderSnapshot.h"
#include "render/YuvPicture.h"

#include "render/DrawingFixtures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace tavelo;

namespace {

double millisecondsPerCall(int warmup, int runs, const std::function<void(int)>& call)
{
    for (int i = 0; i < warmup; ++i)
        call(i);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        call(warmup + i);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / runs;
}

// A 1080p screen as the decoder gives it (BT.709, limited range) and as RGB, each scaled to 0.9 at
// a fractional offset into 1728 × 972 frame pixels, as an export with the default margin draws it.
void benchScreenScaling()
{
    const QImage rgb = testing::syntheticScreen(1920, 1080);
    auto planes = std::make_shared<std::vector<std::uint8_t>>(size_t(1920 * 1080 + 2 * 960 * 540));
    YuvPicture yuv;
    yuv.width = 1920;
    yuv.height = 1080;
    yuv.matrix = YuvMatrix::bt709;
    yuv.planes[0] = planes->data();
    yuv.planes[1] = yuv.planes[0] + 1920 * 1080;
    yuv.planes[2] = yuv.planes[1] + 960 * 540;
    yuv.strides[0] = 1920;
    yuv.strides[1] = yuv.strides[2] = 960;
    yuv.owner = planes;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            const QRgb p = rgb.pixel(x, y);
            const double luma = 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
            planes->at(size_t(y * 1920 + x)) = std::uint8_t(16.5 + luma * 219 / 255);
            if (x % 2 == 0 && y % 2 == 0) {
                const size_t c = size_t(y / 2 * 960 + x / 2);
                planes->at(1920 * 1080 + c) = std::uint8_t(128.5 + (qBlue(p) - luma) / 1.8556 * 224 / 255);
                planes->at(1920 * 1080 + 960 * 540 + c)
                    = std::uint8_t(128.5 + (qRed(p) - luma) / 1.5748 * 224 / 255);
            }
        }
    }
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::black);
    const QRect area(96, 54, 1728, 972);
    const QTransform toFrame = QTransform::fromScale(0.9, 0.9) * QTransform::fromTranslate(96.37, 54.61);
    const double fromYuv = millisecondsPerCall(
        20, 300, [&](int) { scaleYuvPicture(frame, area, yuv, QRect(0, 0, 1920, 1080), toFrame); });
    std::printf("yuv_screen_1080_ms: %.3f ms\n", fromYuv);
    // The same straight into an encoder's 1080p planes, as an export writes a frame showing nothing
    // over the screen.
    std::vector<std::uint8_t> encoderPlanes(size_t(1920 * 1080 + 2 * 960 * 540));
    std::uint8_t* const into[3] = { encoderPlanes.data(), encoderPlanes.data() + 1920 * 1080,
        encoderPlanes.data() + 1920 * 1080 + 960 * 540 };
    const int intoStrides[3] = { 1920, 960, 960 };
    const double toPlanes = millisecondsPerCall(20, 300, [&](int) {
        scaleYuvPictureToPlanes(into, intoStrides, area, yuv, QRect(0, 0, 1920, 1080), toFrame);
    });
    std::printf("yuv_screen_planes_1080_ms: %.3f ms\n", toPlanes);
    const double fromRgb
        = millisecondsPerCall(20, 300, [&](int) { scalePicture(frame, area, rgb, rgb.rect(), toFrame); });
    std::printf("rgb_screen_1080_ms: %.3f ms\n", fromRgb);
}

// The mask of the default look's shadow at 1080p (the screen at 0.9, sigma 28 px), blurred as an
// export's composing thread blurs it: first on a thread that has not blurred yet (an export's
// first frame waits for it), then again on the same thread.
void benchShadowBlur()
{
    QImage mask(1900, 1160, QImage::Format_Alpha8);
    auto fresh = [&] {
        mask.fill(0);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(86, 98, 1728, 972), 20, 20);
        painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.7f));
    };
    fresh();
    const QImage drawn = mask;
    double first = 0, later = 0;
    std::thread([&] {
        first = millisecondsPerCall(0, 1, [&](int) { gaussianBlur(mask, 28, BlurEdges::transparent); });
        later = millisecondsPerCall(2, 20, [&](int) {
            mask = drawn;
            gaussianBlur(mask, 28, BlurEdges::transparent);
        });
    }).join();
    std::printf("shadow_blur_first_1080_ms: %.2f ms\n", first);
    std::printf("shadow_blur_1080_ms: %.2f ms\n", later);
}

} // namespace

int main(int argc, char** argv)
{
    // One core: Qt's raster engine would otherwise spread large fills over a thread pool.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool onlyDefault = argc > 1 && qstrcmp(argv[1], "default") == 0;
    const bool onlyScreen = argc > 1 && qstrcmp(argv[1], "screen") == 0;
    const bool onlyShadow = argc > 1 && qstrcmp(argv[1], "shadow") == 0;
    QGuiApplication app(argc, argv);
    if (onlyScreen) {
        benchScreenScaling();
        return 0;
    }
    if (onlyShadow) {
        benchShadowBlur();
        return 0;
    }

    RecordingMeta meta;
    meta.pixelWidth = 2880;
    meta.pixelHeight = 1800;
    meta.scale = 2;
    meta.duration = 30;
    meta.cursor = { CursorSample { 0, 0.2, 0.3 }, CursorSample { 30, 0.8, 0.6 } };
    EditSettings settings; // gradient, padding, corners, shadow, pointer, webcam bubble
    settings.zooms = { ZoomRegion { QUuid::createUuid(), 2.0, 20.0, 0.6, 0.4, 1.8 } };
    settings.captions = { CaptionItem {
        QUuid::createUuid(), 0, 30, QStringLiteral("Open the report and pick this week") } };
    settings.segments = { Segment { QUuid::createUuid(), 0, 30 } };
    const RenderSnapshot snapshot(meta, settings, VoiceTrack {}, 30);

    const QImage screen = testing::syntheticScreen();
    const QImage camera = testing::syntheticCamera();
    // Frames during the zoom's 0.65 s ease-in: every frame has a new crop and pointer place.
    auto frameTime = [](int i) { return 2.0 + (i % 39) / 60.0; };

    for (const QSize size : { QSize(1920, 1080), QSize(3840, 2160) }) {
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        const int runs = size.width() > 2000 ? 60 : 200;
        const double ms = millisecondsPerCall(
            10, runs, [&](int i) { composeFrame(frame, screen, camera, snapshot, frameTime(i)); });
        std::printf("compose_%dx%d: %.2f ms\n", size.width(), size.height(), ms);
    }

    if (onlyDefault) return 0;
    benchScreenScaling();
    benchShadowBlur();
    EditSettings blurred = settings;
    blurred.backgroundKind = BackgroundKind::blur;
    const RenderSnapshot blurSnapshot(meta, blurred, VoiceTrack {}, 30);
    for (const QSize size : { QSize(1920, 1080), QSize(3840, 2160) }) {
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        const int runs = size.width() > 2000 ? 40 : 100;
        const double whole = millisecondsPerCall(
            5, runs, [&](int i) { composeFrame(frame, screen, camera, blurSnapshot, frameTime(i)); });
        std::printf("compose_blur_background_%dx%d: %.2f ms\n", size.width(), size.height(), whole);
        QPainter painter(&frame);
        const BackgroundSource source = resolveBackground(blurred, {}, 0);
        const double background = millisecondsPerCall(
            5, runs, [&](int) { drawBackground(painter, source, blurred, screen, QRectF(frame.rect())); });
        std::printf("blur_background_only_%dx%d: %.2f ms\n", size.width(), size.height(), background);
    }

    // A hostile "edit.json": the largest pointer, clicked at 2 s so that its size changes on every
    // frame of the pulse, and a caption of a million characters.
    EditSettings hostile = settings;
    hostile.cursorSize = 1e9;
    QString endless;
    while (endless.size() < 1000000)
        endless += QStringLiteral("Hostile words without end ");
    hostile.captions = { CaptionItem { QUuid::createUuid(), 0, 30, endless } };
    RecordingMeta clicked = meta;
    clicked.clicks = { ClickEvent { 2.0, 0.5, 0.5 } };
    const RenderSnapshot hostileSnapshot(clicked, hostile, VoiceTrack {}, 30);
    QImage frame(QSize(1920, 1080), QImage::Format_ARGB32_Premultiplied);
    const double first
        = millisecondsPerCall(0, 1, [&](int) { composeFrame(frame, screen, camera, hostileSnapshot, 1.0); });
    std::printf("compose_hostile_first_frame_1920x1080: %.2f ms\n", first);
    const double pulse = millisecondsPerCall(
        0, 10, [&](int i) { composeFrame(frame, screen, camera, hostileSnapshot, 2.0 + i / 60.0); });
    std::printf("compose_hostile_click_pulse_1920x1080: %.2f ms\n", pulse);

    // Every value of an "edit.json" at its extreme, over a display scale of a billion: the first
    // frame (nothing cached), the frames after it, and how far the process's memory rose while
    // they were drawn.
    const EditSettingsDecoding extreme = decodeEditSettingsOver(testing::extremeEditJson(), EditSettings {});
    RecordingMeta scaled = clicked;
    scaled.scale = 1e9;
    const RenderSnapshot extremeSnapshot(scaled, extreme.settings, VoiceTrack {}, 30);
    for (const QSize size : { QSize(1920, 1080), QSize(3840, 2160) }) {
        QImage extremeFrame(size, QImage::Format_ARGB32_Premultiplied);
        double firstFrame = 0, later = 0;
        const qint64 growth = testing::peakMemoryGrowth([&] {
            firstFrame = millisecondsPerCall(
                0, 1, [&](int) { composeFrame(extremeFrame, screen, camera, extremeSnapshot, 1.0); });
            later = millisecondsPerCall(0, 10,
                [&](int i) { composeFrame(extremeFrame, screen, camera, extremeSnapshot, 2.0 + i / 60.0); });
        });
        std::printf("compose_extreme_first_frame_%dx%d: %.2f ms\n", size.width(), size.height(), firstFrame);
        std::printf("compose_extreme_frame_%dx%d: %.2f ms\n", size.width(), size.height(), later);
        if (growth >= 0)
            std::printf("compose_extreme_peak_memory_growth_%dx%d: %.1f MB\n", size.width(), size.height(),
                double(growth) / (1 << 20));
    }
    return 0;
}
