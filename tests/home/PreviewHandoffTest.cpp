#include "home/CameraPreviewSession.h"

#include "ExclusiveCamera.h"
#include "capture/RecordingCoordinator.h"
#include "capture/RecordingError.h"
#include "media/VideoDecoder.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// The take that starts right after a live preview gets the camera: stopping the preview closes it
// (a camera that only stopped streaming would still be busy), and the take waits for the close.
TEST(PreviewHandoff, TakeRightAfterALivePreviewRecordsTheCamera)
{
    TempHome home;
    ExclusiveCamera camera(home.path() + "/camera.sock", QColor(200, 120, 30));
    CameraPreviewSession preview(ExclusiveCamera::inputFormat());
    preview.show(camera.url());
    QElapsedTimer timer;
    timer.start();
    while (preview.picture().isNull() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(preview.picture().isNull()) << "the preview is live";

    CaptureEnvironment environment;
    environment.cameraInputFormat = ExclusiveCamera::inputFormat();
    RecordingCoordinator coordinator(environment);
    preview.stop(); // the panel hides the preview as the record flow begins
    bool started = false;
    QString failure;
    auto start = [&]() -> QCoro::Task<void> {
        try {
            co_await coordinator.start(CaptureSource::display(), camera.url(), std::nullopt, false);
        } catch (const RecordingError& error) {
            failure = error.message();
        }
        started = true;
    };
    auto task = start();
    while (!started)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    runFor(1.2);
    const RecordingResult result = QCoro::waitFor(coordinator.stop());
    ASSERT_TRUE(result.project) << result.error.toStdString();

    EXPECT_EQ(camera.refused(), 0) << "the take found the camera busy";
    EXPECT_EQ(camera.served(), 2);
    EXPECT_TRUE(result.project->meta.hasCamera);
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(result.project->cameraMoviePath()));
    const QImage frame = decoder.frameAt(0.5);
    ASSERT_FALSE(frame.isNull());
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    EXPECT_NEAR(centre.red(), 200, 24);
    EXPECT_NEAR(centre.green(), 120, 24);
    EXPECT_NEAR(centre.blue(), 30, 24);
}
