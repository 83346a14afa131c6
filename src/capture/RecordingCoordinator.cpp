#include "capture/RecordingCoordinator.h"

#include "capture/CameraHandoff.h"
#include "capture/CameraRecorder.h"
#include "capture/CaptureLogging.h"
#include "capture/CursorTracker.h"
#include "capture/RecordingError.h"
#include "capture/ScreenRecorder.h"
#include "capture/TakeJournal.h"
#include "core/Clock.h"
#include "core/UniqueFolder.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace tavelo {

namespace {

const QString kScreenMovie = QStringLiteral("screen.mov");
const QString kCameraMovie = QStringLiteral("camera.mov");

std::optional<double> movieDuration(const QString& path)
{
    ffmpeg::sendLogToMediaCategory();
    AVFormatContext* opened = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&opened, name.constData(), nullptr, nullptr) < 0) return std::nullopt;
    const ffmpeg::Input format(opened);
    std::optional<double> duration;
    if (avformat_find_stream_info(format.get(), nullptr) >= 0 && format->duration > 0) {
        const double seconds = double(format->duration) / AV_TIME_BASE;
        if (std::isfinite(seconds)) duration = seconds;
    }
    return duration;
}

// What a take writes into its folder; a failed start removes exactly these and then the folder,
// which it created itself and which is empty unless someone else put something there.
void removeTakeFiles(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& movie : { kScreenMovie, kCameraMovie }) {
        QFile::remove(dir.filePath(movie));
        QFile::remove(dir.filePath(movie + QStringLiteral(".finishing.mov")));
    }
    QDir().rmdir(folder);
}

} // namespace

RecordingCoordinator::RecordingCoordinator(CaptureEnvironment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
{
    qRegisterMetaType<RecordingResult>();
}

RecordingCoordinator::~RecordingCoordinator() = default;

double RecordingCoordinator::easedLevel(double current, double measured)
{
    return current + (measured - current) * (measured > current ? 0.6 : 0.25);
}

QString RecordingCoordinator::createTakeFolder(const QString& root, const QDateTime& start, QString* error)
{
    return createUniqueFolder(root,
        QStringLiteral("Recording ") + start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")),
        error);
}

void RecordingCoordinator::setRecording(bool recording)
{
    if (isRecording_ == recording) return;
    isRecording_ = recording;
    emit isRecordingChanged();
}

QCoro::Task<void> RecordingCoordinator::start(CaptureSource source, std::optional<QString> cameraId,
    std::optional<QString> microphoneId, bool systemAudio)
{
    if (busy_ || screen_) throw RecordingError::failed(QStringLiteral("A recording is already running."));
    busy_ = true;
    // The panel shows this take's time and level from the moment it begins: the last take's stay
    // until now, and the screen recorder takes a while to start (recording the panel meanwhile).
    elapsed_ = 0;
    level_ = 0;
    emit elapsedChanged();
    emit levelChanged();
    QString error;
    const QString root = environment_.projectsRoot.isEmpty() ? projectsRoot() : environment_.projectsRoot;
    const QString folder = createTakeFolder(root, Clock::shared().now(), &error);
    if (folder.isEmpty()) {
        busy_ = false;
        throw RecordingError::failed(error);
    }

    // The camera runs before the screen starts so that its movie can begin right after.
    std::unique_ptr<CameraRecorder> camera;
    if (cameraId) {
        // A live preview that is closing still holds the camera for a moment.
        auto released = cameraHandoff::waitUntilReleased();
        co_await std::move(released);
        camera = std::make_unique<CameraRecorder>(environment_.cameraInputFormat);
        try {
            camera->configure(cameraId);
        } catch (const RecordingError& error) {
            qCInfo(lcCapture) << "recording without the camera:" << error.message();
            camera.reset(); // a take without camera still records
        }
    }

    auto screen = std::make_unique<ScreenRecorder>(environment_.x11Display, environment_.freeSpace);
    std::exception_ptr failure;
    try {
        co_await screen->start(QDir(folder).filePath(kScreenMovie), source, microphoneId, systemAudio);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (camera) camera->stopSession();
        co_await screen->stop();
        removeTakeFiles(folder);
        busy_ = false;
        std::rethrow_exception(failure);
    }

    recordedSystemAudio_ = systemAudio;
    // Without a journal (a folder that refuses it) the take still records; it only can't be
    // recovered if it never reaches its stop.
    auto journal = std::make_unique<TakeJournal>();
    if (journal->open(folder)) {
        journal->writeTake(screen->pixelWidth(), screen->pixelHeight(), screen->scale(), systemAudio);
        journal->writeScreenStart(screen->hostStart());
    } else {
        qCInfo(lcCapture) << "no take journal in" << QFileInfo(folder).fileName()
                          << "; the take cannot be recovered if it is killed";
    }
    if (camera) camera->startRecording(QDir(folder).filePath(kCameraMovie));
    auto tracker = std::make_unique<CursorTracker>(environment_.x11Display);
    tracker->start(screen->windowId(), screen->captureFrame(), journal.get(),
        source.kind == CaptureSource::Kind::display);

    screen_ = std::move(screen);
    camera_ = std::move(camera);
    tracker_ = std::move(tracker);
    journal_ = std::move(journal);
    cameraJournaled_ = false;
    folder_ = folder;
    startedAt_ = Clock::shared().elapsed();
    elapsed_ = 0;
    level_ = 0;
    emit elapsedChanged();
    emit levelChanged();
    ++take_;
    setRecording(true);
    busy_ = false;
    scheduleTick();
}

void RecordingCoordinator::scheduleTick()
{
    Clock::shared().callAfter(kTickInterval, this, [this, take = take_] {
        if (take == take_ && isRecording_) tick();
    });
}

void RecordingCoordinator::tick()
{
    elapsed_ = Clock::shared().elapsed() - startedAt_;
    emit elapsedChanged();
    const double measured = screen_ ? screen_->level() : 0;
    level_ = easedLevel(level_, measured);
    emit levelChanged();
    if (camera_ && journal_ && !cameraJournaled_ && camera_->hostStart() > 0) {
        journal_->writeCameraStart(camera_->hostStart());
        cameraJournaled_ = true;
    }
    if (screen_ && !screen_->failure().isEmpty()) {
        endInterruptedTake();
        return;
    }
    scheduleTick();
}

QCoro::Task<void> RecordingCoordinator::endInterruptedTake()
{
    const RecordingResult result = co_await finishTake();
    emit interrupted(result);
}

QCoro::Task<RecordingResult> RecordingCoordinator::stop()
{
    return finishTake();
}

QCoro::Task<RecordingResult> RecordingCoordinator::finishTake()
{
    RecordingResult result;
    if (!screen_ || !tracker_ || folder_.isEmpty()) co_return result;
    // Taken out first, so that a second stop (or the end of an interrupted take) finds nothing.
    const std::unique_ptr<ScreenRecorder> screen = std::move(screen_);
    const std::unique_ptr<CameraRecorder> camera = std::move(camera_);
    // Destroyed after the tracker (declared before it), which writes into it until stopped.
    const std::unique_ptr<TakeJournal> journal = std::move(journal_);
    const std::unique_ptr<CursorTracker> tracker = std::move(tracker_);
    const QString folder = folder_;
    ++take_;
    setRecording(false);

    co_await screen->stop();
    if (camera) {
        co_await camera->stopRecording();
        camera->stopSession();
    }
    const auto measured = movieDuration(QDir(folder).filePath(kScreenMovie));
    const QString failure = screen->failure();
    result.warnings = screen->warnings();
    if (!measured && !failure.isEmpty()) {
        // Nothing playable came out of the take: the folder stays for the user, unlisted.
        tracker->stop(0, 0);
        result.error = failure;
        co_return result;
    }
    const double duration = measured.value_or(elapsed_);
    const double hostStart = screen->hostStart();
    const CursorTracker::Track track = tracker->stop(hostStart, duration);
    const bool hasCamera
        = camera && camera->hostStart() > 0 && QFile::exists(QDir(folder).filePath(kCameraMovie));

    RecordingMeta meta;
    meta.pixelWidth = screen->pixelWidth();
    meta.pixelHeight = screen->pixelHeight();
    meta.scale = screen->scale();
    meta.duration = duration;
    meta.cursor = track.samples;
    meta.clicks = track.clicks;
    meta.hasCamera = hasCamera;
    meta.cameraOffset = hasCamera ? camera->hostStart() - screen->hostStart() : 0;
    meta.createdAt = Clock::shared().now();
    meta.hasSystemAudio = recordedSystemAudio_;

    QString error;
    if (saveRecordingMeta(folder, meta, &error)) {
        result.project = Project { folder, meta };
        if (journal) journal->remove();
    } else {
        // Without "meta.json" the library can't list the folder; say so, and keep the movies.
        result.error = QStringLiteral("The recording was kept in “%1”, but its description (meta.json) "
                                      "could not be saved, so it won't appear in the library: %2")
                           .arg(folder, error);
    }
    if (!failure.isEmpty())
        result.error = result.error.isEmpty() ? failure : failure + QLatin1Char('\n') + result.error;
    co_return result;
}

QCoro::Task<void> RecordingCoordinator::requestAccess(bool, bool)
{
    co_return;
}

} // namespace tavelo
