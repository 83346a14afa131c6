#include "editor/EditorModel.h"

#include "core/Clock.h"
#include "core/Error.h"
#include "core/JobQueue.h"
#include "editor/EditorLogging.h"
#include "editor/ExportJob.h"
#include "editor/PreviewPlayer.h"
#include "media/GifExporter.h"
#include "media/MediaError.h"
#include "media/TranscriptionError.h"
#include "media/VideoComposition.h"
#include "media/VideoDecoder.h"
#include "media/VideoExporter.h"
#include "project/AutoZooms.h"
#include "project/Bounds.h"
#include "project/ExportSize.h"
#include "render/FrameTracks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavelo {

namespace {

constexpr double kBurstGap = 0.45; // changes closer than this form one undo step
constexpr std::size_t kUndoLimit = 200;
constexpr double kSaveDelay = 0.6;
constexpr double kRefreshDelay = 0.02;
constexpr int kPreviewFPS = 60;
constexpr double kEndSlack = 0.05; // play within this of the end starts again from the beginning

// Zoom edits.
constexpr double kNewZoomLength = 2.5;
constexpr double kNewZoomEndMargin = 0.5;
constexpr double kShortestZoom = 0.3;
constexpr double kZoomSlack = 0.001;
constexpr double kFocusLead = 0.4; // the new zoom looks where the pointer is this far into it
constexpr int kThumbnailSide = 640;
constexpr double kThumbnailLead = 0.5;
constexpr double kZoomClickLead = 0.7; // a click on a region plays from this far into it

// Preview drags: half the height of the band around the caption's centre line that picks the
// caption up, as a fraction of the picture's height; and how near its edges a centre may go.
constexpr double kCaptionBand = 0.09;
constexpr double kPreviewEdge = 0.02;

// Cuts: no piece of this length or less is made.
constexpr double kSplitMargin = 0.1;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

QString damagedSettingsMessage(const EditSettingsLoad& load)
{
    const QString reset = QStringLiteral("Some edit settings could not be read and were reset.");
    if (!load.backupPath.isEmpty())
        return reset
            + QStringLiteral(" The original file was kept as %1.").arg(QFileInfo(load.backupPath).fileName());
    return reset + QStringLiteral(" The original file could not be kept: %1").arg(load.backupError);
}

QString failedSaveMessage(const QString& reason)
{
    return QStringLiteral("Your edits could not be saved: ") + reason;
}

bool sameSegments(const std::vector<Segment>& a, const std::vector<Segment>& b)
{
    return a == b;
}

void sortByStart(std::vector<ZoomRegion>& zooms)
{
    std::stable_sort(zooms.begin(), zooms.end(),
        [](const ZoomRegion& a, const ZoomRegion& b) { return a.start < b.start; });
}

QString errorText(const std::exception_ptr& error)
{
    return errorMessage(error, QStringLiteral("An unknown error occurred."));
}

// The raw recording's picture at `t`, at most 640 pixels on either side; null when it cannot be read.
QImage recordingStill(const QString& moviePath, double t)
{
    VideoDecoder decoder;
    if (!decoder.open(moviePath)) return {};
    const QImage frame = decoder.frameAt(t);
    if (frame.isNull()) return {};
    if (frame.width() <= kThumbnailSide && frame.height() <= kThumbnailSide) return frame;
    return frame.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

EditorModel::EditorModel(Project project, EditorServices services, QObject* parent)
    : QObject(parent)
    , project_(std::move(project))
    , services_(services.completed())
    , clock_(services_.clock ? *services_.clock : Clock::shared())
    , movieDuration_(kInfinity)
    , lastChange_(-kInfinity)
{
    // Until load() has read the files: the defaults over the whole recording, behind the spinner.
    settings_.segments = { Segment { QUuid(), 0, recordingDuration() } };
    box_ = std::make_shared<SnapshotBox>(makeSnapshot());

    player_ = new PreviewPlayer(clock_, PreviewPlayer::Options { services_.audioOutput }, this);
    connect(player_, &PreviewPlayer::timeChanged, this, &EditorModel::timeObserverTick);
    connect(player_, &PreviewPlayer::playingChanged, this, [this](bool playing) { setIsPlaying(playing); });
}

EditorModel::~EditorModel() = default;

RenderSnapshot EditorModel::makeSnapshot() const
{
    return RenderSnapshot(project_.meta, settings_, voice_, movieDuration_, project_.folder);
}

QSizeF EditorModel::baseRenderSize() const
{
    return exportSize(settings_.aspect, project_.meta);
}

// ---------------------------------------------------------------------------------------------
QString EditorModel::pointerNote() const
{
    if (!project_.meta.cursorInPicture) return {};
    return QStringLiteral(
        "This recording has no pointer data: the desktop drew the pointer into the picture.");
}

// Opening and closing

QCoro::Task<void> EditorModel::load()
{
    QPointer<EditorModel> self(this);
    auto reading = services_.readProject(project_);
    auto analysis = services_.analyzeVoice(project_.screenMoviePath());
    std::optional<ProjectFiles> files;
    try {
        files = co_await reading;
    } catch (...) {
        // Edits stay refused, so that nothing is written over files that could not be read.
        setMessage(errorText(std::current_exception()));
    }
    if (!self || closed_) co_return;
    if (files) {
        project_ = std::move(files->project);
        settings_ = std::move(files->edits.settings);
        filesRead_ = true;
        if (files->edits.damaged) setMessage(damagedSettingsMessage(files->edits));
        box_->setValue(makeSnapshot());
        emit settingsChanged();
    }

    VoiceTrack voice;
    try {
        voice = co_await analysis;
    } catch (...) {
        // A missing voice only keeps the presenter's mouth closed.
        qCInfo(lcEditor) << "voice analysis failed:" << errorText(std::current_exception());
    }
    if (!self || closed_) co_return;
    voice_ = std::move(voice);
    box_->setValue(makeSnapshot());

    auto rebuild = rebuildPlayer(0);
    co_await rebuild;
    if (!self || closed_) co_return;
    setIsReady(true);

    // Not awaited: the creator holds the editor while it awaits load(), and a closed editor must
    // not be held until captions of a long recording are made. The transcription holds no editor.
    if (settings_.captions.empty() && settings_.captionsEnabled) transcribe(true);
}

QString EditorModel::close()
{
    if (closed_) return {};
    closed_ = true;
    player_->close();
    // What the editor read of the movies goes at once; the object itself may be deleted later.
    built_.reset();
    setIsPlaying(false);
    // Nothing was read, so there is nothing to save, and the stored files stay as they are.
    if (!filesRead_) return {};
    QString failure;
    if (!writeSettings(&failure)) return failure;
    removeUnusedImports();
    return {};
}

void EditorModel::removeUnusedImports()
{
    const QDir folder(project_.folder);
    for (const QString& name : importedImages_) {
        if (name == settings_.backgroundImage || !isSafeBackgroundImageName(name)) continue;
        if (!QFile::remove(folder.filePath(name)) && QFile::exists(folder.filePath(name)))
            qCInfo(lcEditor) << "unused background picture" << name << "not removed";
    }
    importedImages_.clear();
}

// ---------------------------------------------------------------------------------------------
// The settings-change path

void EditorModel::setSettings(const EditSettings& value)
{
    if (!filesRead_) {
        // An edit before the stored settings arrive would be lost to them, or saved over them; the
        // views go back to what the editor holds.
        emit settingsChanged();
        return;
    }
    if (value == settings_) return;
    EditSettings old = std::exchange(settings_, value);
    settingsChangedFrom(old);
}

void EditorModel::settingsChangedFrom(const EditSettings& old)
{
    if (!isRestoring_) {
        const double now = clock_.elapsed();
        if (now - lastChange_ > kBurstGap || undoStack_.empty()) {
            undoStack_.push_back(old);
            if (undoStack_.size() > kUndoLimit) undoStack_.erase(undoStack_.begin());
        }
        lastChange_ = now;
        redoStack_.clear();
        setCanUndo(true);
        setCanRedo(false);
    }
    box_->setValue(makeSnapshot());
    emit settingsChanged();
    scheduleSave();
    if (sameSegments(old.segments, settings_.segments)) {
        scheduleRefresh();
    } else {
        rebuildPlayer(sourceTime_);
    }
}

void EditorModel::scheduleSave()
{
    const std::uint64_t generation = ++saveGeneration_;
    clock_.callAfter(kSaveDelay, this, [this, generation] {
        if (generation == saveGeneration_ && !closed_) writeSettings();
    });
}

void EditorModel::scheduleRefresh()
{
    const std::uint64_t generation = ++refreshGeneration_;
    clock_.callAfter(kRefreshDelay, this, [this, generation] {
        if (generation == refreshGeneration_ && !closed_) refreshPreview();
    });
}

bool EditorModel::writeSettings(QString* failureMessage)
{
    QString reason;
    if (saveEditSettings(project_, settings_, &reason)) {
        saveFailing_ = false;
        return true;
    }
    // The reason names the file's full path, which stays out of the log.
    qCInfo(lcEditor) << "edit.json of" << QFileInfo(project_.folder).fileName() << "not saved";
    const QString text = failedSaveMessage(reason);
    if (failureMessage) *failureMessage = text;
    // One message per run of failing saves; the next change tries again.
    if (!saveFailing_) setMessage(text);
    saveFailing_ = true;
    return false;
}

void EditorModel::refreshPreview()
{
    if (!built_ || !player_->hasItem()) return;
    player_->setVideoComposition(makeVideoComposition(*built_, box_, kPreviewFPS, baseRenderSize()));
}

QCoro::Task<void> EditorModel::rebuildPlayer(double sourceTime)
{
    QPointer<EditorModel> self(this);
    const std::uint64_t generation = ++rebuildGeneration_;
    const std::vector<Segment> segments = settings_.segments;
    auto building = services_.buildComposition(project_, segments);
    std::optional<BuiltComposition> result;
    QString failure;
    try {
        result = co_await building;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // A newer rebuild (or the closing) made this one pointless.
    if (!self || closed_ || generation != rebuildGeneration_) co_return;
    if (!result) {
        qCInfo(lcEditor) << "composition build failed:" << failure;
        setMessage(failure);
        co_return;
    }
    built_ = std::move(result);
    builtSegments_ = segments;
    if (built_->cameraUnreadable && !cameraUnreadableSaid_) {
        cameraUnreadableSaid_ = true;
        qCInfo(lcEditor) << "the camera movie could not be read; the composition goes without it";
        setMessage(QStringLiteral("The camera recording could not be read, so the webcam is left out."));
        emit cameraFootageChanged();
    }
    if (built_->movieDuration != movieDuration_) {
        movieDuration_ = built_->movieDuration;
        box_->setValue(makeSnapshot());
    }
    const bool wasPlaying = player_->isPlaying();
    player_->replaceItem(*built_, makeVideoComposition(*built_, box_, kPreviewFPS, baseRenderSize()));
    seek(sourceTime);
    if (wasPlaying) player_->play();
    setIsPlaying(player_->isPlaying());
}

// ---------------------------------------------------------------------------------------------
// Undo and redo

void EditorModel::undo()
{
    step(undoStack_, redoStack_);
}

void EditorModel::redo()
{
    step(redoStack_, undoStack_);
}

void EditorModel::step(std::vector<EditSettings>& from, std::vector<EditSettings>& to)
{
    if (from.empty()) return;
    EditSettings value = std::move(from.back());
    from.pop_back();
    to.push_back(settings_);
    restore(value);
}

void EditorModel::restore(const EditSettings& value)
{
    isRestoring_ = true;
    setSettings(value);
    isRestoring_ = false;
    lastChange_ = -kInfinity;
    setCanUndo(!undoStack_.empty());
    setCanRedo(!redoStack_.empty());
    const auto& zooms = settings_.zooms;
    if (!selectedZoom_.isNull() && std::none_of(zooms.begin(), zooms.end(), [&](const ZoomRegion& z) {
            return z.id == selectedZoom_;
        }))
        setSelectedZoom({});
    const auto& segments = settings_.segments;
    if (!selectedSegment_.isNull() && std::none_of(segments.begin(), segments.end(), [&](const Segment& s) {
            return s.id == selectedSegment_;
        }))
        setSelectedSegment({});
}

// ---------------------------------------------------------------------------------------------
// Published fields

void EditorModel::setMessage(const QString& message)
{
    if (message == message_) return;
    message_ = message;
    emit messageChanged();
}

QVariant EditorModel::exportProgressValue() const
{
    return exportProgress_ ? QVariant(*exportProgress_) : QVariant();
}

void EditorModel::setSourceTime(double value)
{
    if (value == sourceTime_) return;
    sourceTime_ = value;
    emit sourceTimeChanged();
}

void EditorModel::setIsPlaying(bool value)
{
    if (value == isPlaying_) return;
    isPlaying_ = value;
    emit isPlayingChanged();
}

void EditorModel::setIsReady(bool value)
{
    if (value == isReady_) return;
    isReady_ = value;
    emit isReadyChanged();
}

void EditorModel::setIsTranscribing(bool value)
{
    if (value == isTranscribing_) return;
    isTranscribing_ = value;
    emit isTranscribingChanged();
}

QVariant EditorModel::speechModelProgressValue() const
{
    return speechModelProgress_ ? QVariant(*speechModelProgress_) : QVariant();
}

void EditorModel::setSpeechModelProgress(std::optional<double> value)
{
    if (value == speechModelProgress_) return;
    speechModelProgress_ = value;
    emit speechModelProgressChanged();
}

void EditorModel::setExportProgress(std::optional<double> value)
{
    if (value == exportProgress_) return;
    exportProgress_ = value;
    emit exportProgressChanged();
}

void EditorModel::setCanUndo(bool value)
{
    if (value == canUndo_) return;
    canUndo_ = value;
    emit canUndoChanged();
}

void EditorModel::setCanRedo(bool value)
{
    if (value == canRedo_) return;
    canRedo_ = value;
    emit canRedoChanged();
}

void EditorModel::setZoomThumbnail(const QImage& image)
{
    if (image.isNull() && zoomThumbnail_.isNull()) return;
    zoomThumbnail_ = image;
    emit zoomThumbnailChanged();
}

// ---------------------------------------------------------------------------------------------
// Playback

void EditorModel::timeObserverTick(double outputTime)
{
    setSourceTime(box_->value().sourceTime(outputTime));
    setIsPlaying(player_->isPlaying());
}

void EditorModel::seek(double sourceTime)
{
    const double output = box_->value().outputTime(sourceTime);
    setSourceTime(box_->value().sourceTime(output));
    player_->seek(output);
}

void EditorModel::togglePlay()
{
    if (player_->isPlaying()) {
        player_->pause();
    } else {
        if (player_->hasItem() && player_->currentTime() >= editedDuration() - kEndSlack) player_->seek(0);
        player_->play();
    }
    setIsPlaying(player_->isPlaying());
}

double EditorModel::editedDuration() const
{
    // The kept segments as the composition lays them out, so that this is the player's length.
    return box_->value().editedDuration();
}

double EditorModel::recordingDuration() const
{
    return boundedDuration(project_.meta.duration);
}

// ---------------------------------------------------------------------------------------------
// Zooms

std::optional<EditorModel::PreviewItem> EditorModel::previewItemAt(QPointF start, QSizeF size) const
{
    const double half = std::min(size.width(), size.height()) * settings_.overlaySize * 0.5;
    const QPointF centre(settings_.overlayX * size.width(), settings_.overlayY * size.height());
    if (settings_.overlayMode != OverlayMode::none && std::abs(start.x() - centre.x()) < half
        && std::abs(start.y() - centre.y()) < half)
        return PreviewItem::overlay;
    if (settings_.captionsEnabled && size.height() > 0
        && std::abs(start.y() / size.height() - settings_.captionY) < kCaptionBand)
        return PreviewItem::caption;
    return std::nullopt;
}

void EditorModel::movePreviewItem(PreviewItem item, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const double nx = std::clamp(x, kPreviewEdge, 1 - kPreviewEdge);
    const double ny = std::clamp(y, kPreviewEdge, 1 - kPreviewEdge);
    // Two changes, as two writes of the settings; the undo bookkeeping folds a drag into one step.
    EditSettings next = settings_;
    (item == PreviewItem::overlay ? next.overlayX : next.captionX) = nx;
    setSettings(next);
    next = settings_;
    (item == PreviewItem::overlay ? next.overlayY : next.captionY) = ny;
    setSettings(next);
}

void EditorModel::setSelectedZoom(const QUuid& id)
{
    if (id == selectedZoom_) return;
    selectedZoom_ = id;
    emit selectedZoomChanged();
    loadZoomThumbnail();
}

void EditorModel::loadZoomThumbnail()
{
    const std::uint64_t generation = ++thumbnailGeneration_;
    const auto& zooms = settings_.zooms;
    const auto region = std::find_if(zooms.begin(), zooms.end(),
        [&](const ZoomRegion& z) { return !selectedZoom_.isNull() && z.id == selectedZoom_; });
    if (region == zooms.end()) {
        setZoomThumbnail({});
        return;
    }
    const QUuid id = selectedZoom_;
    const double t = std::min(recordingDuration(), region->start + kThumbnailLead);
    const QString movie = project_.screenMoviePath();
    auto still = runOnWorkerPool([movie, t] { return recordingStill(movie, t); });
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, id, generation] {
        watcher->deleteLater();
        const QImage image = watcher->future().result();
        // A late picture for an earlier selection is never shown; a failed one keeps the old picture.
        if (image.isNull()) qCInfo(lcEditor) << "zoom thumbnail could not be made";
        if (image.isNull() || selectedZoom_ != id || generation != thumbnailGeneration_) return;
        setZoomThumbnail(image);
    });
    watcher->setFuture(still);
}

void EditorModel::addZoomAtPlayhead()
{
    const double duration = recordingDuration();
    const double start = std::min(std::max(sourceTime_, 0.0), std::max(duration - kNewZoomEndMargin, 0.0));
    double end = std::min(duration, start + kNewZoomLength);
    for (const ZoomRegion& zoom : settings_.zooms)
        if (zoom.start > start) end = std::min(end, zoom.start);
    const bool occupied = std::any_of(settings_.zooms.begin(), settings_.zooms.end(),
        [&](const ZoomRegion& z) { return z.start <= start && start < z.end; });
    if (occupied || end - start < kShortestZoom) {
        setMessage(QStringLiteral("There is already a zoom here. Move the playhead to a free spot."));
        return;
    }

    const RenderSnapshot snapshot = box_->value();
    double x = 0.5;
    double y = 0.5;
    if (!snapshot.cursorX().empty()) {
        x = sampleTrack(snapshot.cursorX(), start + kFocusLead);
        y = sampleTrack(snapshot.cursorY(), start + kFocusLead);
    }
    const ZoomRegion region { QUuid::createUuid(), start, end, x, y, settings_.zoomScale };

    // Two writes in a row: one undo step.
    EditSettings next = settings_;
    next.zooms.push_back(region);
    setSettings(next);
    sortByStart(next.zooms);
    setSettings(next);
    setSelectedZoom(region.id);
}

void EditorModel::addZoomsFromClicks()
{
    const std::vector<ZoomRegion> suggestions
        = autoZooms(project_.meta.clicks, settings_.zoomScale, recordingDuration());
    std::vector<ZoomRegion> zooms = settings_.zooms;
    int added = 0;
    for (const ZoomRegion& suggestion : suggestions) {
        const bool overlaps = std::any_of(zooms.begin(), zooms.end(),
            [&](const ZoomRegion& z) { return suggestion.start < z.end && suggestion.end > z.start; });
        if (overlaps) continue;
        zooms.push_back(suggestion);
        ++added;
    }
    if (added == 0) {
        setMessage(project_.meta.clicks.empty()
                ? QStringLiteral("No clicks were recorded, so there is nothing to suggest.")
                : QStringLiteral("Every click already has a zoom. Your zooms were left as they are."));
        return;
    }
    sortByStart(zooms);
    EditSettings next = settings_;
    next.zooms = std::move(zooms);
    setSettings(next);
}

void EditorModel::removeSelectedZoom()
{
    if (selectedZoom_.isNull()) return;
    EditSettings next = settings_;
    std::erase_if(next.zooms, [&](const ZoomRegion& z) { return z.id == selectedZoom_; });
    setSettings(next);
    setSelectedZoom({});
}

void EditorModel::dragZoom(const ZoomRegion& origin, ZoomGrip grip, double delta)
{
    if (!std::isfinite(delta)) return;
    const double s = origin.start;
    const double e = origin.end;
    switch (grip) {
    case ZoomGrip::body:
        setZoomRange(origin.id, s + delta, e + delta);
        break;
    case ZoomGrip::start:
        setZoomRange(origin.id, std::min(s + delta, e - kShortestZoom), e);
        break;
    case ZoomGrip::end:
        setZoomRange(origin.id, s, std::max(e + delta, s + kShortestZoom));
        break;
    }
}

void EditorModel::seekIntoZoom(const QUuid& id)
{
    for (const ZoomRegion& zoom : settings_.zooms) {
        if (!id.isNull() && zoom.id == id) {
            seek(std::min(zoom.end, zoom.start + kZoomClickLead));
            return;
        }
    }
}

void EditorModel::removeAllZooms()
{
    EditSettings next = settings_;
    next.zooms.clear();
    setSettings(next);
    setSelectedZoom({});
}

void EditorModel::setZoomRange(const QUuid& id, double start, double end)
{
    const auto& zooms = settings_.zooms;
    const auto found
        = std::find_if(zooms.begin(), zooms.end(), [&](const ZoomRegion& z) { return z.id == id; });
    if (id.isNull() || found == zooms.end()) return;
    const double storedStart = found->start;
    const double storedEnd = found->end;

    double lo = 0;
    double hi = recordingDuration();
    bool hasLo = false;
    bool hasHi = false;
    for (const ZoomRegion& other : zooms) {
        if (&other == &*found) continue;
        if (other.end <= storedStart + kZoomSlack && (!hasLo || other.end > lo)) {
            lo = other.end;
            hasLo = true;
        }
        if (other.start >= storedEnd - kZoomSlack && (!hasHi || other.start < hi)) {
            hi = other.start;
            hasHi = true;
        }
    }
    if (!hasLo) lo = 0;
    if (!hasHi) hi = recordingDuration();

    double newStart = start <= lo ? lo : start;
    double newEnd = std::min(end, hi);
    if (newEnd - newStart < kShortestZoom) {
        if (start != storedStart && end == storedEnd)
            newStart = newEnd - kShortestZoom; // the left edge was dragged
        else
            newEnd = newStart + kShortestZoom; // the right edge, or the whole region
    }
    if (newStart < lo - kZoomSlack || newEnd > hi + kZoomSlack) return;

    const auto index = std::size_t(found - zooms.begin());
    // Two writes in a row: one undo step.
    EditSettings next = settings_;
    next.zooms[index].start = newStart;
    setSettings(next);
    next.zooms[index].end = newEnd;
    setSettings(next);
}

// ---------------------------------------------------------------------------------------------
// Cuts

void EditorModel::setSelectedSegment(const QUuid& id)
{
    if (id == selectedSegment_) return;
    selectedSegment_ = id;
    emit selectedSegmentChanged();
}

void EditorModel::scrubTo(double sourceTime)
{
    for (const Segment& part : settings_.segments) {
        if (part.start <= sourceTime && sourceTime <= part.end) {
            setSelectedSegment(part.id);
            break;
        }
    }
    seek(sourceTime);
}

void EditorModel::splitAtPlayhead()
{
    const double t = sourceTime_;
    auto segments = settings_.segments;
    const auto found = std::find_if(segments.begin(), segments.end(),
        [&](const Segment& s) { return s.start + kSplitMargin < t && t < s.end - kSplitMargin; });
    if (found == segments.end()) return;
    const Segment left { QUuid::createUuid(), found->start, t };
    const Segment right { QUuid::createUuid(), t, found->end };
    const auto at = segments.erase(found);
    segments.insert(at, { left, right });
    EditSettings next = settings_;
    next.segments = std::move(segments);
    setSettings(next);
    setSelectedSegment(right.id);
}

void EditorModel::deleteSelectedSegment()
{
    const auto& segments = settings_.segments;
    if (segments.size() < 2 || selectedSegment_.isNull()) return;
    if (std::none_of(
            segments.begin(), segments.end(), [&](const Segment& s) { return s.id == selectedSegment_; }))
        return;
    EditSettings next = settings_;
    std::erase_if(next.segments, [&](const Segment& s) { return s.id == selectedSegment_; });
    setSettings(next);
    setSelectedSegment({});
}

void EditorModel::restoreCuts()
{
    EditSettings next = settings_;
    next.segments = { Segment { QUuid::createUuid(), 0, recordingDuration() } };
    setSettings(next);
    setSelectedSegment({});
}

// ---------------------------------------------------------------------------------------------
// Captions and background

bool EditorModel::hasCameraFootage() const
{
    return project_.meta.hasCamera && !cameraUnreadableSaid_;
}

bool EditorModel::captionsFromBasicRecogniser() const
{
    return basicRecogniserMade_ && !settings_.captions.empty();
}

QCoro::Task<void> EditorModel::transcribe(bool automatic)
{
    if (isTranscribing_) co_return;
    setIsTranscribing(true);
    QPointer<EditorModel> self(this);
    QString note;
    if (services_.prepareSpeech) {
        auto preparing = services_.prepareSpeech([self](double fraction) {
            if (self) self->setSpeechModelProgress(fraction);
        });
        note = co_await std::move(preparing);
        if (!self) co_return;
        setSpeechModelProgress(std::nullopt);
        if (closed_) {
            setIsTranscribing(false);
            co_return;
        }
    }
    auto running = services_.transcribe(project_.screenMoviePath(), project_.folder);
    std::optional<std::vector<CaptionItem>> captions;
    QString failure;
    try {
        captions = co_await running;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (captions && !closed_) {
        // The note tells that the speech model could not be had, so the basic recogniser ran.
        if (basicRecogniserMade_ != !note.isEmpty()) {
            basicRecogniserMade_ = !note.isEmpty();
            emit captionsFromBasicRecogniserChanged();
        }
        EditSettings next = settings_;
        next.captions = *captions;
        if (automatic) {
            isRestoring_ = true;
            setSettings(next);
            isRestoring_ = false;
        } else {
            setSettings(next);
            if (captions->empty()) setMessage(QStringLiteral("No speech was found in this recording."));
        }
        // Offline every new take would otherwise interrupt with it; only a user's request tells.
        if (!automatic && !note.isEmpty() && !captions->empty()) setMessage(note);
    } else if (!captions && !automatic) {
        setMessage(failure);
    }
    setIsTranscribing(false);
}

QCoro::Task<void> EditorModel::chooseBackgroundImage()
{
    if (!services_.dialogs) co_return;
    QPointer<EditorModel> self(this);
    auto choosing = services_.dialogs->chooseBackgroundImage();
    const std::optional<QString> chosen = co_await choosing;
    if (!self || closed_ || !chosen || chosen->isEmpty()) co_return;

    // The copy's name must be of the importer's form, or it would never be drawn nor cleaned up: a
    // file without a plain extension is named after the picture format it holds.
    QString suffix = QFileInfo(*chosen).suffix().toLower();
    if (!isSafeBackgroundImageName(QStringLiteral("background-00000000.") + suffix))
        suffix = QString::fromLatin1(QImageReader::imageFormat(*chosen)).toLower();
    if (suffix.isEmpty()) {
        setMessage(QStringLiteral("That image could not be used: The file does not hold a picture."));
        co_return;
    }
    const QString name
        = QStringLiteral("background-%1.%2")
              .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper(), suffix);
    QFile source(*chosen);
    if (!source.copy(QDir(project_.folder).filePath(name))) {
        setMessage(QStringLiteral("That image could not be used: ") + source.errorString());
        co_return;
    }
    // The previous picture stays: undo may bring its name back. Closing deletes what is unused.
    importedImages_.insert(name);
    EditSettings next = settings_;
    next.backgroundImage = name;
    setSettings(next);
    next.backgroundKind = BackgroundKind::image;
    setSettings(next);
}

// ---------------------------------------------------------------------------------------------
// Export

QSizeF EditorModel::exportRenderSize() const
{
    const QSizeF base = baseRenderSize();
    const double shorter = std::min(base.width(), base.height());
    if (shorter <= 0) return {};
    const double factor = double(boundedExportHeight(settings_.exportHeight)) / shorter;
    return QSizeF(2 * std::round(base.width() * factor / 2), 2 * std::round(base.height() * factor / 2));
}

QString EditorModel::suggestedExportName() const
{
    const bool gif = settings_.exportFormat == QStringLiteral("gif");
    return QStringLiteral("%1 %2.%3")
        .arg(QFileInfo(project_.folder).fileName(), rawString(settings_.aspect),
            gif ? QStringLiteral("gif") : QStringLiteral("mp4"));
}

QCoro::Task<void> EditorModel::startExport()
{
    if (!built_ || exportProgress_ || !services_.dialogs) co_return;
    const bool gif = settings_.exportFormat == QStringLiteral("gif");
    QPointer<EditorModel> self(this);
    auto choosing = services_.dialogs->chooseExportDestination(suggestedExportName(), gif);
    const std::optional<QString> destination = co_await choosing;
    if (!self || closed_ || !destination || destination->isEmpty()) co_return;
    // The dialog let the event loop run: another export may have started meanwhile.
    if (!built_ || exportProgress_) co_return;

    // The file already at the destination stays until the finished export replaces it.
    player_->pause();
    setIsPlaying(false);
    setExportProgress(0.0);
    auto frozen = std::make_shared<SnapshotBox>(box_->value());
    const int fps = gif ? kGifFrameRate : int(boundedExportFPS(settings_.exportFPS));
    const QSizeF size = gif ? gifSize(baseRenderSize()) : exportRenderSize();
    const QString path = *destination;
    const auto reveal = services_.revealFile;
    std::optional<BuiltComposition> built = built_;
    // The cuts changed and the player's new composition is still being built: the export builds
    // its own, so that its pictures follow the same kept segments as its snapshot.
    if (builtSegments_ != settings_.segments) {
        auto building = services_.buildComposition(project_, settings_.segments);
        QString failure;
        try {
            built = co_await building;
        } catch (...) {
            built.reset();
            failure = errorText(std::current_exception());
        }
        if (!built) {
            if (self) {
                setExportProgress(std::nullopt);
                setMessage(QStringLiteral("Export failed: ") + failure);
            }
            co_return;
        }
    }

    const VideoComposition video = makeVideoComposition(*built, frozen, fps, size);
    QFuture<void> running = gif ? exportGif(*built, video, frozen->value().editedDuration(), path)
                                : exportMovie(*built, video, path);
    ExportJob::start(self.data(), running, path, frozen, *built, reveal);
}

} // namespace tavelo
