#include "autodemo/ProjectAssembly.h"

#include "autodemo/AutoDemoRunner.h"
#include "autodemo/VideoAssembly.h"
#include "automation/AbstractDemoBrowser.h"
#include "capture/RecordingError.h"
#include "core/Clock.h"
#include "project/AutoZooms.h"
#include "render/AvatarRenderer.h"
#include "voice/KokoroVoices.h"

#include <QDir>
#include <QFile>

namespace tavelo {

namespace {

constexpr double kZoomScale = 1.6;
constexpr double kClickMarginAtEnd = 0.3;

} // namespace

RecordingMeta demoRecordingMeta(
    const AutoDemoRequest& request, const AutoDemoTake& take, double duration, const QDateTime& createdAt)
{
    RecordingMeta meta;
    if (take.recorder) {
        meta.pixelWidth = take.recorder->pixelWidth();
        meta.pixelHeight = take.recorder->pixelHeight();
        meta.scale = take.recorder->scale();
    }
    meta.duration = duration;
    for (const CursorSample& sample : take.cursor) {
        if (sample.t <= duration) meta.cursor.push_back(sample);
    }
    for (const ClickEvent& click : take.clicks) {
        if (click.t < duration - kClickMarginAtEnd) meta.clicks.push_back(click);
    }
    meta.hasCamera = false;
    meta.cameraOffset = 0;
    meta.createdAt = createdAt;
    meta.hasSystemAudio = false;
    meta.sourceURL = request.url.toString(QUrl::FullyEncoded);
    meta.goal = request.goal;
    return meta;
}

int demoAvatarIndex(const AutoDemoRequest& request)
{
    const std::optional<bool> female = isFemaleVoice(request.voiceID);
    if (!female) return request.avatarIndex;
    return AvatarRenderer::avatarIndex(request.avatarIndex, *female);
}

EditSettings demoEditSettings(const AutoDemoRequest& request, const AutoDemoTake& take, double duration)
{
    EditSettings settings;
    settings.aspect = request.aspect;
    settings.zooms = autoZooms(take.zoomClicks, kZoomScale, duration);
    settings.zoomsInitialised = true;
    settings.overlayMode = OverlayMode::avatar;
    settings.avatarIndex = demoAvatarIndex(request);
    applyDemoStyle(request.style, settings);
    for (const TakeClip& clip : take.clips) {
        const std::vector<CaptionItem> items = captions(clip.text, clip.at, clip.length);
        settings.captions.insert(settings.captions.end(), items.begin(), items.end());
    }
    settings.segments = segments(take.cuts, duration);
    return settings;
}

QCoro::Task<AutoDemoResult> AutoDemoRunner::assembleProject(
    const AutoDemoRequest& request, const QString& folder, AutoDemoTake take)
{
    setRecording(false);
    log(QStringLiteral("Putting the video together…"));
    if (browser_) services_.browsers->orderOut(*browser_);

    const QDir dir(folder);
    std::vector<ClipPlacement> placements;
    placements.reserve(take.clips.size());
    for (const TakeClip& clip : take.clips) {
        placements.push_back({ clip.path, clip.at });
    }
    double duration = 0;
    {
        auto preparing = services_.prepareVideo(
            take.raw, std::move(placements), dir.filePath(QStringLiteral("screen.mov")));
        duration = co_await std::move(preparing);
    }

    // The folder now holds the narrated movie; what it was made from can go (a file that stays
    // is only clutter).
    QFile::remove(take.raw);
    for (const TakeClip& clip : take.clips) {
        QFile::remove(clip.path);
    }
    // A take that was stopped rendered clips it never played, which its list leaves out.
    for (const QString& unplayed : dir.entryList({ QStringLiteral("line-*.caf") }, QDir::Files))
        QFile::remove(dir.filePath(unplayed));

    AutoDemoResult result;
    result.project.folder = folder;
    result.project.meta = demoRecordingMeta(request, take, duration, Clock::shared().now());
    QString error;
    if (!saveRecordingMeta(folder, result.project.meta, &error)) throw RecordingError::failed(error);

    const EditSettings settings = demoEditSettings(request, take, duration);
    if (!saveEditSettings(result.project, settings, &error)) {
        // The project still opens (with the editor's defaults); the user is told what was lost.
        logProblem(QStringLiteral("Couldn't save the edit settings: ") + error);
        result.warning
            = QStringLiteral("The demo was made, but its edit settings could not be saved: ") + error;
    }
    co_return result;
}

} // namespace tavelo
