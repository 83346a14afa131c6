/*
 * Drives a recording take from source selection to a saved project. start() opens the portal on
 * Wayland, creates the folder, starts the recorders and only then moves them into the members,
 * which is what makes a take exist for the rest of the class. From there a chain of one-shot ticks
 * updates time and level, drains the Wayland pointer and watches for failure. A stop, a lost
 * source and the desktop's "stop sharing" all end in finishTake(), which moves the recorders out
 * again, measures the movie and writes the description. The counter take_ lets delayed callbacks
 * recognise that their take is over.
 */
#include "capture/RecordingCoordinator.h"

#include "capture/CameraHandoff.h"
#include "capture/CameraRecorder.h"
#include "capture/CaptureGeometry.h"
#include "capture/CaptureLogging.h"
#include "capture/CursorTracker.h"
#include "capture/PipeWireStream.h"
#include "capture/PortalFrameSource.h"
#include "capture/PortalRestoreTokens.h"
#include "capture/PortalScreenCast.h"
#include "capture/RecordingError.h"
#include "capture/ScreenRecorder.h"
#include "capture/SourceKind.h"
#include "capture/TakeJournal.h"
#include "core/Clock.h"
#include "core/UniqueFolder.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <unistd.h>

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace tavelo {

namespace {

const QString kScreenMovie = QStringLiteral("screen.mov");
const QString kCameraMovie = QStringLiteral("camera.mov");

// Gives the container's length in seconds, or nothing when the file can't be opened or read or has
// no positive length. finishTake() takes that as a sign that no playable movie came out.
std::optional<double> movieDuration(const QString& path)
{
    ffmpeg::sendLogToMediaCategory();
    AVFormatContext* opened = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&opened, name.constData(), nullptr, nullptr) < 0) return std::nullopt;
    const ffmpeg::Input format(opened);
    std::optional<double> duration;
    // FFmpeg marks an unknown duration with a large negative number, which the test for > 0 also
    // rejects.
    if (avformat_find_stream_info(format.get(), nullptr) >= 0 && format->duration > 0) {
        // AV_TIME_BASE is a million units per second, so 12500000 becomes 12.5 s.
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
    // Each movie may also exist under a longer name, such as "screen.mov.finishing.mov". Files
    // that were never written make remove() return false, which is ignored.
    for (const QString& movie : { kScreenMovie, kCameraMovie }) {
        QFile::remove(dir.filePath(movie));
        QFile::remove(dir.filePath(movie + QStringLiteral(".finishing.mov")));
    }
    // rmdir() refuses a folder that isn't empty, so foreign files survive.
    QDir().rmdir(folder);
}

SourceKind kindOf(const CaptureSource& source)
{
    // There is no default case, so a compiler can warn when a kind is added. A display leaves the
    // switch and meets the final return.
    switch (source.kind) {
    case CaptureSource::Kind::window:
        return SourceKind::window;
    case CaptureSource::Kind::area:
        return SourceKind::area;
    case CaptureSource::Kind::display:
        break;
    }
    return SourceKind::display;
}

} // namespace

// Carries what openPortal() obtained back to start(), which moves the session and the stream into
// the members once the screen movie has begun.
struct RecordingCoordinator::PortalTake {
    std::unique_ptr<PortalScreenCast> portal;
    std::shared_ptr<PipeWireStream> stream;
    QRectF rect; // an area's, in screen points; empty for the picture's own
    bool cursorInPicture = false; // the desktop draws the pointer: it gives no cursor data
};

RecordingCoordinator::RecordingCoordinator(CaptureEnvironment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
{
    // Needed for passing the result through queued signal connections.
    qRegisterMetaType<RecordingResult>();
}

// Defined here, where the types behind the unique_ptr members are complete; the header only
// declares several of them.
RecordingCoordinator::~RecordingCoordinator() = default;

double RecordingCoordinator::easedLevel(double current, double measured)
{
    return current + (measured - current) * (measured > current ? 0.6 : 0.25);
}

// The name uses local time with dots between the parts, so 14:05:09 reads "14.05.09".
QString RecordingCoordinator::createTakeFolder(const QString& root, const QDateTime& start, QString* error)
{
    return createUniqueFolder(root,
        QStringLiteral("Recording ") + start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")),
        error);
}

CaptureBackend RecordingCoordinator::backend() const
{
    return environment_.backend.value_or(sessionCaptureBackend());
}

// The desktop's chooser picks the monitor or window (its restore token replays the last choice of
// the kind without it); an area is a monitor's stream cropped to the area.
QCoro::Task<std::optional<RecordingCoordinator::PortalTake>> RecordingCoordinator::openPortal(
    CaptureSource source)
{
    const QDBusConnection bus = environment_.portalBus.value_or(QDBusConnection::sessionBus());
    auto offering = PortalScreenCast::offer(bus, environment_.portalLimits.answer);
    const std::optional<PortalScreenCast::Offer> offer = co_await std::move(offering);
    // No offer is an error for the user, unlike a cancelled chooser, which returns nothing further
    // down.
    if (!offer) throw RecordingError::failed(PortalScreenCast::missingPortalMessage());
    const bool window = source.kind == CaptureSource::Kind::window;
    QSettings settings;
    PortalRestoreTokens tokens(settings);
    PortalScreenCast::Choice choice;
    choice.source = window ? PortalScreenCast::SourceType::window : PortalScreenCast::SourceType::monitor;
    choice.cursor = offer->bestCursorMode();
    // Looked up by the source's own kind, so an area passes "area" here although the portal is
    // asked for a monitor.
    choice.restoreToken = tokens.token(kindOf(source));
    PortalTake take;
    take.cursorInPicture = choice.cursor == PortalScreenCast::CursorMode::embedded;
    take.portal = std::make_unique<PortalScreenCast>(bus, environment_.portalLimits);
    auto opening = take.portal->open(choice);
    const std::optional<PortalScreenCast::Grant> grant = co_await std::move(opening);
    if (!grant) co_return std::nullopt;
    // Kept as soon as the grant arrives, so the choice is remembered even if the stream fails to
    // start below.
    tokens.keep(kindOf(source), grant->restoreToken);
    if (grant->streams.empty())
        throw RecordingError::failed(QStringLiteral("The desktop shared nothing to record. Try again."));
    const PortalScreenCast::Stream& shared = grant->streams.front();
    PipeWireStream::Options options;
    options.node = shared.node;
    options.windowRelative = window;
    if (source.kind == CaptureSource::Kind::area) {
        // Without a shared size this rectangle is empty, and the area is then checked against
        // itself instead of the monitor. A missing position counts as 0, 0.
        const QRectF monitor(shared.position.value_or(QPoint()), QSizeF(shared.size.value_or(QSize())));
        const auto inside = monitor.isEmpty() ? areaOnDisplay(source.area, source.area)
                                              : areaOnDisplay(source.area, monitor);
        if (!inside) throw RecordingError::noDisplay();
        // From desktop coordinates to the monitor's own: on a monitor whose left edge is at 1920,
        // x = 2000 becomes 80. toAlignedRect() rounds outwards to whole numbers, so no edge is cut
        // off.
        options.area = inside->translated(-monitor.topLeft()).toAlignedRect();
        options.areaSpace = shared.size;
        // Stays in desktop coordinates, unlike options.area.
        take.rect = *inside;
    }
    // The stream gets a duplicate, which remains open when the grant's own descriptor is closed.
    const int connection = ::dup(grant->pipeWire.fileDescriptor());
    take.stream = std::make_shared<PipeWireStream>();
    QString error;
    if (connection < 0)
        throw RecordingError::failed(
            QStringLiteral("Couldn't connect to PipeWire for the screen's pictures."));
    if (!take.stream->start(connection, options, &error)) throw RecordingError::failed(error);
    co_return take;
}

// Emits only on a real change, so setting the same value twice notifies nobody.
void RecordingCoordinator::setRecording(bool recording)
{
    if (isRecording_ == recording) return;
    isRecording_ = recording;
    emit isRecordingChanged();
}

QCoro::Task<void> RecordingCoordinator::start(CaptureSource source, std::optional<QString> cameraId,
    std::optional<QString> microphoneId, bool systemAudio)
{
    // screen_ is filled only near the end of this coroutine; busy_ covers the time before that,
    // when control goes back to the event loop at each co_await.
    if (busy_ || screen_) throw RecordingError::failed(QStringLiteral("A recording is already running."));
    busy_ = true;
    // The panel shows this take's time and level from the moment it begins: the last take's stay
    // until now, and the screen recorder takes a while to start (recording the panel meanwhile).
    elapsed_ = 0;
    level_ = 0;
    emit elapsedChanged();
    emit levelChanged();
    const bool wayland = backend() == CaptureBackend::wayland;
    std::optional<PortalTake> portalTake;
    if (wayland) {
        std::exception_ptr refused;
        try {
            auto opening = openPortal(source);
            portalTake = co_await std::move(opening);
        } catch (...) {
            refused = std::current_exception();
        }
        // Settles three outcomes at once: a granted take keeps the coordinator busy, while a
        // cancelled chooser and an exception both free it before this coroutine ends.
        busy_ = bool(portalTake);
        if (refused) std::rethrow_exception(refused);
        // The user cancelled the desktop's chooser: no take, nothing to say.
        if (!portalTake) co_return;
    }
    QString error;
    const QString root = environment_.projectsRoot.isEmpty() ? projectsRoot() : environment_.projectsRoot;
    // Created after the chooser, so cancelling there leaves no folder behind.
    const QString folder = createTakeFolder(root, Clock::shared().now(), &error);
    if (folder.isEmpty()) {
        busy_ = false;
        throw RecordingError::failed(error);
    }

    // The camera runs before the screen starts so that its movie can begin right after.
    std::unique_ptr<CameraRecorder> camera;
    // The camera is optional: when configure() throws a RecordingError it is dropped and the take
    // goes on. Only the screen recorder can fail the start from here on.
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

    auto screen = wayland
        ? std::make_unique<ScreenRecorder>(
            std::make_unique<PortalFrameSource>(portalTake->stream, portalTake->rect), environment_.freeSpace)
        : std::make_unique<ScreenRecorder>(environment_.x11Display, environment_.freeSpace);
    // C++ doesn't allow co_await inside a catch block, so the exception is stored and the cleanup
    // that has to wait runs after it.
    std::exception_ptr failure;
    try {
        co_await screen->start(QDir(folder).filePath(kScreenMovie), source, microphoneId, systemAudio);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (camera) camera->stopSession();
        // The recorder has to be finished with its movie before the files are removed.
        co_await screen->stop();
        removeTakeFiles(folder);
        busy_ = false;
        std::rethrow_exception(failure);
    }

    // Remembered for finishTake(), which writes it into the description.
    recordedSystemAudio_ = systemAudio;
    // Without a journal (a folder that refuses it) the take still records; it only can't be
    // recovered if it never reaches its stop.
    auto journal = std::make_unique<TakeJournal>();
    // Comes after the screen's start, because the picture size, scale and start time are taken
    // from the running recorder.
    if (journal->open(folder)) {
        journal->writeTake(screen->pixelWidth(), screen->pixelHeight(), screen->scale(), systemAudio);
        if (portalTake && portalTake->cursorInPicture) journal->writeCursorInPicture();
        journal->writeScreenStart(screen->hostStart());
    } else {
        qCInfo(lcCapture) << "no take journal in" << QFileInfo(folder).fileName()
                          << "; the take cannot be recovered if it is killed";
    }
    // This movie begins later than the screen's; finishTake() stores the difference as the
    // camera's offset.
    if (camera) camera->startRecording(QDir(folder).filePath(kCameraMovie));
    // On Wayland the pointer comes with the stream's pictures; there are no clicks to hear.
    std::unique_ptr<CursorTracker> tracker;
    if (!wayland) {
        tracker = std::make_unique<CursorTracker>(environment_.x11Display);
        tracker->start(screen->windowId(), screen->captureFrame(), journal.get(),
            source.kind == CaptureSource::Kind::display);
    }

    // Until this line a stop() finds no take and returns a default result. The members are set
    // together, with no co_await in between.
    screen_ = std::move(screen);
    camera_ = std::move(camera);
    tracker_ = std::move(tracker);
    // A take that ended without a playable movie leaves its samples here, and they must not enter
    // this one.
    portalPointer_.clear();
    cursorInPicture_ = portalTake && portalTake->cursorInPicture;
    if (portalTake) {
        portal_ = std::move(portalTake->portal);
        stream_ = std::move(portalTake->stream);
    }
    journal_ = std::move(journal);
    cameraJournaled_ = false;
    folder_ = folder;
    // Elapsed time counts from here, after the slow start of the recorder, not from the call to
    // start().
    startedAt_ = Clock::shared().elapsed();
    elapsed_ = 0;
    level_ = 0;
    emit elapsedChanged();
    emit levelChanged();
    // Makes callbacks that still carry the previous number do nothing.
    ++take_;
    if (portal_) {
        // The desktop's "stop sharing" ends the take as Stop does.
        connect(portal_.get(), &PortalScreenCast::closed, this, [this, take = take_] {
            // Nobody awaits this task; it runs on by itself and reports through interrupted().
            if (take == take_ && isRecording_) endInterruptedTake();
        });
    }
    // Comes after the members are filled, so slots connected to the change see a complete take.
    setRecording(true);
    busy_ = false;
    scheduleTick();
}

// Schedules a single call; tick() asks for the next one, which gives about 14 updates a second.
// The chain breaks when the take changes or recording ends.
void RecordingCoordinator::scheduleTick()
{
    Clock::shared().callAfter(kTickInterval, this, [this, take = take_] {
        if (take == take_ && isRecording_) tick();
    });
}

// Empties the stream's pointer samples into portalPointer_ and, while the take runs, into the
// journal. finishTake() has already moved the journal out when it calls this, so the last batch
// goes to portalPointer_ alone.
void RecordingCoordinator::takePortalPointer()
{
    if (!stream_) return;
    std::vector<CursorSample> fresh = stream_->takePointer();
    if (fresh.empty()) return;
    if (journal_) journal_->writeTrack({ fresh, {} });
    portalPointer_.insert(portalPointer_.end(), fresh.begin(), fresh.end());
}

void RecordingCoordinator::tick()
{
    elapsed_ = Clock::shared().elapsed() - startedAt_;
    emit elapsedChanged();
    const double measured = screen_ ? screen_->level() : 0;
    level_ = easedLevel(level_, measured);
    emit levelChanged();
    // The camera's start time is unknown until it becomes positive, so each tick looks again and
    // the flag ensures it is written once.
    if (camera_ && journal_ && !cameraJournaled_ && camera_->hostStart() > 0) {
        journal_->writeCameraStart(camera_->hostStart());
        cameraJournaled_ = true;
    }
    takePortalPointer();
    // Both a recorder failure and a source that went away end the take. Returning here skips
    // scheduleTick(), so no further tick follows.
    if (screen_ && (!screen_->failure().isEmpty() || screen_->sourceEnded())) {
        endInterruptedTake();
        return;
    }
    scheduleTick();
}

// Finishes the take just as stop() does, but hands the result to the signal because no caller is
// waiting for it.
QCoro::Task<void> RecordingCoordinator::endInterruptedTake()
{
    const RecordingResult result = co_await finishTake();
    emit interrupted(result);
}

QCoro::Task<RecordingResult> RecordingCoordinator::stop()
{
    return finishTake();
}

// The one ending for all takes. Its order matters: stop the screen, collect the last pointer
// samples, close the stream and portal, finish the camera, and only then read the files.
QCoro::Task<RecordingResult> RecordingCoordinator::finishTake()
{
    RecordingResult result;
    // An X11 take has a tracker and a Wayland take has a stream; with neither, nothing is running.
    if (!screen_ || (!tracker_ && !stream_) || folder_.isEmpty()) co_return result;
    // Taken out first, so that a second stop (or the end of an interrupted take) finds nothing.
    const std::unique_ptr<ScreenRecorder> screen = std::move(screen_);
    const std::unique_ptr<CameraRecorder> camera = std::move(camera_);
    // Destroyed after the tracker (declared before it), which writes into it until stopped.
    const std::unique_ptr<TakeJournal> journal = std::move(journal_);
    const std::unique_ptr<CursorTracker> tracker = std::move(tracker_);
    const std::unique_ptr<PortalScreenCast> portal = std::move(portal_);
    const QString folder = folder_;
    // Together with the cleared recording flag this silences a pending tick and the portal's
    // closed signal, which may come from the close() below.
    ++take_;
    setRecording(false);

    co_await screen->stop();
    // Has to run while stream_ is still set, since it reads from that member; the next line moves
    // it out.
    takePortalPointer();
    const std::shared_ptr<PipeWireStream> stream = std::move(stream_);
    if (stream) stream->stop();
    if (portal) portal->close();
    if (camera) {
        // Awaited so that the camera movie is finished before its existence is checked below.
        co_await camera->stopRecording();
        camera->stopSession();
    }
    const auto measured = movieDuration(QDir(folder).filePath(kScreenMovie));
    const QString failure = screen->failure();
    result.warnings = screen->warnings();
    // A failure alone isn't the end: with a playable movie the take still becomes a project, and
    // the failure is reported beside it.
    if (!measured && !failure.isEmpty()) {
        // Nothing playable came out of the take: the folder stays for the user, unlisted.
        if (tracker) tracker->stop(0, 0);
        result.error = failure;
        co_return result;
    }
    // If the movie can't be measured but nothing failed, the time of the last tick stands in.
    const double duration = measured.value_or(elapsed_);
    const double hostStart = screen->hostStart();
    // Both branches give a track for the same start and duration. A Wayland track has no clicks,
    // and exchange() leaves the member empty for the next take.
    const CursorTracker::Track track = tracker
        ? tracker->stop(hostStart, duration)
        : CursorTracker::trimmed({ std::exchange(portalPointer_, {}), {} }, hostStart, duration);
    // A camera that never delivered a start time, or left no file, counts as no camera.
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
    // With the screen started at 100.10 and the camera at 100.35, the offset is 0.25 s.
    meta.cameraOffset = hasCamera ? camera->hostStart() - screen->hostStart() : 0;
    // This is the time the take was finished; the folder's name holds the time it was started.
    meta.createdAt = Clock::shared().now();
    meta.hasSystemAudio = recordedSystemAudio_;
    meta.cursorInPicture = cursorInPicture_;

    QString error;
    if (saveRecordingMeta(folder, meta, &error)) {
        result.project = Project { folder, meta };
        // Removed only after the description is saved, because until then the journal is what the
        // take can be recovered from.
        if (journal) journal->remove();
    } else {
        // Without "meta.json" the library can't list the folder; say so, and keep the movies. The
        // journal left beside them has the take recovered once the file can be written.
        result.error = journal
            ? QStringLiteral("The recording was kept in “%1”, but its description (meta.json) could not "
                             "be saved yet (%2). It will appear in the library once that file can "
                             "be written, for example when there is room on the disk again.")
                  .arg(folder, error)
            : QStringLiteral("The recording was kept in “%1”, but its description (meta.json) "
                             "could not be saved, so it won't appear in the library: %2")
                  .arg(folder, error);
    }
    // The reason the take ended goes first, followed on a new line by the message about saving, if
    // there is one.
    if (!failure.isEmpty())
        result.error = result.error.isEmpty() ? failure : failure + QLatin1Char('\n') + result.error;
    co_return result;
}

// Finishes at once, as there is no permission to request.
QCoro::Task<void> RecordingCoordinator::requestAccess(bool, bool)
{
    co_return;
}

} // namespace tavelo
