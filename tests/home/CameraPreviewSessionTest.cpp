#include "home/CameraPreviewSession.h"

#include "ExclusiveCamera.h"
#include "capture/CameraHandoff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// Runs the event loop until `done` holds or `seconds` have passed; whether it held.
bool waitUntil(const std::function<bool()>& done, double seconds = 10)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool isColour(const QImage& picture, QColor colour)
{
    if (picture.isNull()) return false;
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    return std::abs(centre.red() - colour.red()) < 24 && std::abs(centre.green() - colour.green()) < 24
        && std::abs(centre.blue() - colour.blue()) < 24;
}

class CameraPreviewSessionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

} // namespace

// The preview shows the chosen camera, keeps it while the same id comes again, swaps it for
// another in place, and lets go of it on stop so that another reader can have it.
TEST_F(CameraPreviewSessionTest, ShowsSwapsAndLetsGoOfTheCamera)
{
    ExclusiveCamera red(dir.filePath("red"), QColor(220, 40, 40));
    ExclusiveCamera blue(dir.filePath("blue"), QColor(40, 60, 220));
    CameraPreviewSession session(ExclusiveCamera::inputFormat());
    QSignalSpy pictures(&session, &CameraPreviewSession::pictureChanged);

    session.show(red.url());
    EXPECT_EQ(session.currentID(), red.url());
    ASSERT_TRUE(waitUntil([&] { return isColour(session.picture(), QColor(220, 40, 40)); }));
    EXPECT_EQ(session.picture().size(), QSize(ExclusiveCamera::kWidth, ExclusiveCamera::kHeight));
    EXPECT_EQ(cameraHandoff::heldCount(), 1);

    session.show(red.url()); // the panel drawn again with the same camera
    ASSERT_TRUE(waitUntil([&] { return pictures.size() > 10; }));
    EXPECT_EQ(red.served(), 1) << "the same camera is not opened again";

    session.show(blue.url());
    ASSERT_TRUE(waitUntil([&] { return isColour(session.picture(), QColor(40, 60, 220)); }));
    EXPECT_TRUE(waitUntil([&] { return !red.inUse(); }));
    EXPECT_EQ(cameraHandoff::heldCount(), 1);

    session.stop();
    EXPECT_TRUE(session.picture().isNull());
    EXPECT_TRUE(session.currentID().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return cameraHandoff::heldCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return !blue.inUse(); }));
    EXPECT_EQ(blue.refused(), 0);
    EXPECT_EQ(red.refused(), 0);

    // Shown again after the stop: a new reading of the camera.
    session.show(blue.url());
    ASSERT_TRUE(waitUntil([&] { return isColour(session.picture(), QColor(40, 60, 220)); }));
    EXPECT_EQ(blue.served(), 2);
}

// A camera of any size reaches the preview whole, its shorter side brought down to the preview's.
// The conversion's vector code writes whole blocks of 16 pixels, past the end of a line whose
// width is not a multiple of 16 (caught by AddressSanitizer).
TEST_F(CameraPreviewSessionTest, CamerasOfAnySizeArePreviewedWhole)
{
    const std::pair<QSize, QSize> cases[] = { { QSize(600, 400), QSize(300, 200) },
        { QSize(1000, 600), QSize(333, 200) }, { QSize(640, 480), QSize(266, 200) },
        { QSize(100, 60), QSize(100, 60) }, { QSize(58, 30), QSize(58, 30) } };
    for (const auto& [cameraSize, previewSize] : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 × %2").arg(cameraSize.width()).arg(cameraSize.height()).toStdString());
        const QColor orange(230, 120, 30);
        ExclusiveCamera camera(dir.filePath("camera"), orange, cameraSize);
        CameraPreviewSession session(ExclusiveCamera::inputFormat());
        session.show(camera.url());
        ASSERT_TRUE(waitUntil([&] { return isColour(session.picture(), orange); }));
        // Pictures come and go while the camera streams.
        QSignalSpy pictures(&session, &CameraPreviewSession::pictureChanged);
        ASSERT_TRUE(waitUntil([&] { return pictures.size() > 3; }));
        const QImage picture = session.picture();
        ASSERT_EQ(picture.size(), previewSize);
        const QRect inside = picture.rect().adjusted(2, 2, -2, -2);
        for (const QPoint corner :
            { inside.topLeft(), inside.topRight(), inside.bottomLeft(), inside.bottomRight() })
            EXPECT_TRUE(isColour(picture.copy(QRect(corner, QSize(1, 1))), orange))
                << corner.x() << ", " << corner.y();
        session.stop();
        ASSERT_TRUE(waitUntil([&] { return cameraHandoff::heldCount() == 0 && !camera.inUse(); }));
    }
}

// An id that names no camera leaves the preview empty and holds nothing; destroying a session
// that still shows a camera closes it.
TEST_F(CameraPreviewSessionTest, MissingCameraAndDestruction)
{
    {
        CameraPreviewSession session(ExclusiveCamera::inputFormat());
        session.show(QStringLiteral("unix:") + dir.filePath("unplugged"));
        ASSERT_TRUE(waitUntil([&] { return cameraHandoff::heldCount() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(session.picture().isNull());
    }
    ExclusiveCamera camera(dir.filePath("camera"), Qt::green);
    {
        CameraPreviewSession session(ExclusiveCamera::inputFormat());
        session.show(camera.url());
        ASSERT_TRUE(waitUntil([&] { return !session.picture().isNull(); }));
    }
    EXPECT_TRUE(waitUntil([&] { return cameraHandoff::heldCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return !camera.inUse(); }));
}
