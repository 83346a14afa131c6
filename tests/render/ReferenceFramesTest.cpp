// Writes a set of finished frames (every background kind, every presenter mode, zoomed, tall) to a
// folder so that a person can look at them; the folder is printed.

#include "render/FrameDrawing.h"

#include "DrawingFixtures.h"
#include "project/EditSettings.h"
#include "render/RenderSnapshot.h"

#include <QDir>
#include <QPainter>
#include <QRadialGradient>

#include <gtest/gtest.h>

#include <iostream>
#include <limits>

using namespace tavelo;
using namespace tavelo::testing;

namespace {

// Paints the picture used by the "image" look. At 1600 by 1000 it is narrower in shape than the
// 1920 by 1080 frame (1.6 against about 1.78), so that look also shows how a background of another
// shape fills the frame.
QImage landscape()
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 1000);
    sky.setColorAt(0, QColor(255, 196, 140));
    sky.setColorAt(0.6, QColor(244, 126, 116));
    sky.setColorAt(1, QColor(92, 60, 120));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 180));
    p.drawEllipse(QPointF(1100, 520), 120, 120);
    p.setBrush(QColor(70, 46, 100));
    QPolygonF hills;
    hills << QPointF(0, 1000) << QPointF(0, 700) << QPointF(400, 560) << QPointF(800, 720)
          << QPointF(1200, 600) << QPointF(1600, 760) << QPointF(1600, 1000);
    p.drawPolygon(hills);
    return image;
}

} // namespace

TEST(ReferenceFrames, WritesTheLooksForAPersonToCheck)
{
    // Without the variable the folder has a fixed name in the temporary directory, so a second run
    // replaces the pictures of the first.
    const QString folder = qEnvironmentVariableIsSet("TAVELO_REFERENCE_FRAMES")
        ? qEnvironmentVariable("TAVELO_REFERENCE_FRAMES")
        : QDir::temp().filePath(QStringLiteral("tavelo-reference-frames"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The "image" look refers to this file by its bare name and every snapshot is given this
    // folder, so the two names must stay equal and the file must be written before the loop
    // composes anything.
    ASSERT_TRUE(landscape().save(QDir(folder).filePath(QStringLiteral("background-00c0ffee.png"))));

    RecordingMeta meta;
    meta.pixelWidth = 2880;
    meta.pixelHeight = 1800;
    meta.scale = 2;
    meta.duration = 10;
    // At the looks' default time of 5 s the cursor is halfway between these samples, near (0.46,
    // 0.35).
    meta.cursor = { CursorSample { 0, 0.3, 0.3 }, CursorSample { 10, 0.62, 0.4 } };
    const QImage screen = syntheticScreen();
    const QImage camera = syntheticCamera();

    EditSettings base;
    base.captions = { CaptionItem {
        QUuid::createUuid(), 0, 10, QStringLiteral("Open the report and pick this week") } };
    // The caption and the one kept segment both span the whole 10 s, so output time equals source
    // time and the caption shows at 5 s.
    base.segments = { Segment { QUuid::createUuid(), 0, 10 } };

    // One picture to write. A null name makes the loop build the file name from the gradient
    // index.
    struct Look {
        const char* name;
        EditSettings settings;
        QSize size = QSize(1920, 1080);
        double t = 5;
    };
    std::vector<Look> looks;
    looks.push_back({ "defaults", base });
    for (int i = 1; i < 6; ++i) {
        EditSettings s = base;
        s.gradientIndex = i;
        looks.push_back({ "", s });
        // The loop tests the pointer, not the text: with "" left in place all five gradients would
        // be saved as ".png", each over the one before.
        looks.back().name = nullptr;
    }
    // Applies a change to a fresh copy of the base settings, so no look inherits what another one
    // changed.
    auto with = [&](auto change) {
        EditSettings s = base;
        change(s);
        return s;
    };
    looks.push_back({ "solid", with([](EditSettings& s) { s.backgroundKind = BackgroundKind::solid; }) });
    looks.push_back({ "image", with([](EditSettings& s) {
                         s.backgroundKind = BackgroundKind::image;
                         s.backgroundImage = QStringLiteral("background-00c0ffee.png");
                     }) });
    looks.push_back({ "blur", with([](EditSettings& s) { s.backgroundKind = BackgroundKind::blur; }) });
    looks.push_back({ "none", with([](EditSettings& s) { s.backgroundKind = BackgroundKind::none; }) });
    looks.push_back({ "avatar", with([](EditSettings& s) {
                         s.overlayMode = OverlayMode::avatar;
                         s.avatarIndex = 12;
                     }) });
    looks.push_back({ "no-presenter", with([](EditSettings& s) { s.overlayMode = OverlayMode::none; }) });
    looks.push_back({ "square-bubble-warm", with([](EditSettings& s) {
                         s.overlayRoundness = 0.3;
                         s.cameraFilter = CameraFilter::warm;
                         s.overlayX = 0.12;
                     }) });
    looks.push_back({ "zoomed", with([](EditSettings& s) {
                         // At 5 s the camera has long finished its 0.65 s move in, which starts at
                         // 1 s, so the frame shows the full 1.8 scale.
                         s.zooms = { ZoomRegion { QUuid::createUuid(), 1, 9, 0.62, 0.4, 1.8 } };
                     }) });
    looks.push_back({ "outline-caption", with([](EditSettings& s) {
                         s.captionBox = false;
                         s.gradientIndex = 1;
                     }) });
    // Its size differs from the first look's, so the loop saves it but does not compare it with
    // the defaults.
    Look tall { "tall", base, QSize(1080, 1920) };
    looks.push_back(tall);

    std::cout << "Reference frames: " << folder.toStdString() << std::endl;
    std::vector<qint64> keys;
    for (size_t i = 0; i < looks.size(); ++i) {
        const Look& look = looks[i];
        const QString name = look.name ? QString::fromLatin1(look.name)
                                       : QStringLiteral("gradient-%1").arg(look.settings.gradientIndex);
        const RenderSnapshot snapshot(meta, look.settings, VoiceTrack {}, 10, folder);
        const QImage frame = composeFrame(screen, camera, snapshot, look.t, look.size);
        ASSERT_EQ(frame.size(), look.size);
        ASSERT_TRUE(frame.save(QDir(folder).filePath(name + QStringLiteral(".png")))) << name.toStdString();
        // Every look differs from the defaults somewhere.
        if (i > 0 && look.size == looks[0].size) {
            // The time here is the literal 5, which equals the default of Look::t. A look given
            // another time would be compared with a different moment, and could then differ
            // through the cursor alone.
            const QImage defaults = composeFrame(
                screen, camera, RenderSnapshot(meta, base, VoiceTrack {}, 10, folder), 5, look.size);
            EXPECT_NE(frame, defaults) << name.toStdString();
        }
    }
}
