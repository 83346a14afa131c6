#pragma once

#include "editor/EditorServices.h"
#include "media/BuiltComposition.h"
#include "project/EditSettings.h"
#include "project/Project.h"
#include "project/VoiceTrack.h"
#include "render/SnapshotBox.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tavelo {

class Clock;
class PreviewPlayer;

// The state of the one open recording: its edit settings with undo and redo, the render snapshot
// the compositors draw from, the preview player, and "edit.json", which it saves by itself. Lives
// on the GUI thread and uses no widgets; views read its properties, listen to their signals and
// call its operations.
//
// Every change of the settings takes one path (setSettings): undo bookkeeping (changes less than
// 0.45 s apart form one step; at most 200 steps), a new snapshot, a save 0.6 s after the last
// change, and a redraw of the preview 0.02 s later or, when the kept segments changed, a new
// composition for the player. Times on the timeline (`sourceTime`, zooms, cuts, captions) are
// seconds of the recording; the player runs in seconds of the edited video.
class EditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavelo::EditSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(double sourceTime READ sourceTime NOTIFY sourceTimeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(bool captionsFromBasicRecogniser READ captionsFromBasicRecogniser NOTIFY
            captionsFromBasicRecogniserChanged)
    Q_PROPERTY(bool hasCameraFootage READ hasCameraFootage NOTIFY cameraFootageChanged)
    // A double from 0 to 1 while the speech model downloads before captions, an invalid QVariant
    // otherwise.
    Q_PROPERTY(QVariant speechModelProgress READ speechModelProgressValue NOTIFY speechModelProgressChanged)
    // A double from 0 to 1 while an export runs, an invalid QVariant otherwise.
    Q_PROPERTY(QVariant exportProgress READ exportProgressValue NOTIFY exportProgressChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(
        QUuid selectedSegment READ selectedSegment WRITE setSelectedSegment NOTIFY selectedSegmentChanged)
    Q_PROPERTY(QUuid selectedZoom READ selectedZoom WRITE setSelectedZoom NOTIFY selectedZoomChanged)
    Q_PROPERTY(QImage zoomThumbnail READ zoomThumbnail NOTIFY zoomThumbnailChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(double editedDuration READ editedDuration NOTIFY settingsChanged)
    Q_PROPERTY(QSizeF exportRenderSize READ exportRenderSize NOTIFY settingsChanged)

public:
    // Opens the editor on a project. Reads nothing yet: until load() has read the project's files
    // it shows the defaults, takes no edit, and is not ready.
    explicit EditorModel(
        Project project, EditorServices services = EditorServices::standard(), QObject* parent = nullptr);
    ~EditorModel() override;

    // Finishes opening: reads "meta.json" in full and "edit.json" over the defaults on a worker
    // thread (a damaged file is reported in `message`), analyses the voice, builds the first
    // composition and shows its first frame (paused), sets `isReady` (also when the build failed,
    // with the reason in `message`), then starts making captions by itself when they are on and
    // there are none (it ends without waiting for them). The creator awaits it once.
    QCoro::Task<void> load();

    // Stops the editor: pauses, drops pending saves and redraws, lets go of the composition and the
    // player's decoders and pictures, and writes "edit.json" at once.
    // Returns an empty string when the settings were saved, else the message for the user
    // ("Your edits could not be saved: " and the reason), since the editor is gone afterwards. After
    // a successful save, background pictures this editor imported that the settings no longer name
    // are deleted. Before load() has read the files it writes nothing. Later calls do nothing and
    // return an empty string.
    QString close();
    bool isClosed() const { return closed_; }

    const Project& project() const { return project_; }
    // Why the pointer's effects (size, smoothing) are off for this recording; empty when they work.
    QString pointerNote() const;
    PreviewPlayer& player() { return *player_; }
    // The box the preview's compositor reads the current snapshot from.
    const std::shared_ptr<SnapshotBox>& box() const { return box_; }
    // The composition the player plays; none until the first build succeeded.
    const std::optional<BuiltComposition>& built() const { return built_; }
    const VoiceTrack& voice() const { return voice_; }

    // The settings, and the single path of every change to them. Writing a value equal to the
    // current one does nothing.
    const EditSettings& settings() const { return settings_; }
    void setSettings(const EditSettings& value);

    // Steps back to the settings before the last undo step, and forward again. Nothing happens when
    // there is no step.
    void undo();
    void redo();
    bool canUndo() const { return canUndo_; }
    bool canRedo() const { return canRedo_; }

    // The one message line for the user (a refusal, a failure); empty when there is none. The view
    // clears it once shown.
    const QString& message() const { return message_; }
    void setMessage(const QString& message);

    // The playhead, in seconds of the recording.
    double sourceTime() const { return sourceTime_; }
    bool isPlaying() const { return isPlaying_; }
    bool isReady() const { return isReady_; }
    bool isTranscribing() const { return isTranscribing_; }
    // The captions there are came from the basic recogniser (pocketsphinx), since the speech model
    // could not be had when this editor made them; false without captions.
    bool captionsFromBasicRecogniser() const;
    // The recording has a webcam that can be shown: it was recorded ("hasCamera"), and its movie
    // was not found unreadable when the player was built.
    bool hasCameraFootage() const;
    std::optional<double> speechModelProgress() const { return speechModelProgress_; }
    QVariant speechModelProgressValue() const;
    std::optional<double> exportProgress() const { return exportProgress_; }
    QVariant exportProgressValue() const;

    // --- Playback ---
    // Moves the playhead to a recording time; a time inside a cut goes on where the next kept
    // piece begins, a time past the last kept piece to its end. The player shows the exact frame.
    void seek(double sourceTime);
    // Pauses a playing player; otherwise plays, from the start when within 0.05 s of the end.
    void togglePlay();
    // The length of the edited video in seconds.
    double editedDuration() const;

    // --- Moving things on the preview ---
    // What a drag on the preview picture moves: the presenter (webcam bubble or avatar) or the
    // caption.
    enum class PreviewItem { overlay, caption };
    // What a drag that starts at `start` (points from the top-left corner of a picture of `size`)
    // picks up: the presenter when it is shown and the start lies within the square of its size
    // around its centre; else the caption when captions are on and the start lies within 0.09 of
    // the picture's height from its centre line; else nothing.
    std::optional<PreviewItem> previewItemAt(QPointF start, QSizeF size) const;
    // Puts `item`'s centre at (x, y), fractions of the picture, each kept within 0.02…0.98: two
    // changes of the settings, across, then down.
    void movePreviewItem(PreviewItem item, double x, double y);

    // --- Zooms ---
    const QUuid& selectedZoom() const { return selectedZoom_; }
    // Selecting loads the region's still picture into `zoomThumbnail`; a null id or an id of no
    // region clears it.
    void setSelectedZoom(const QUuid& id);
    const QImage& zoomThumbnail() const { return zoomThumbnail_; }
    // Adds a region of up to 2.5 s at the playhead, focused on the pointer, and selects it; refuses
    // with a message when a region is already there or less than 0.3 s is free.
    void addZoomAtPlayhead();
    // Adds the suggested regions for the recorded clicks that overlap no region; refuses with a
    // message when none can be added.
    void addZoomsFromClicks();
    void removeSelectedZoom();
    void removeAllZooms();
    // Moves or resizes a region (the end of a drag): kept between its neighbours and inside the
    // recording and at least 0.3 s long; an impossible range is ignored.
    void setZoomRange(const QUuid& id, double start, double end);
    // What a drag on a zoom region's block holds: the whole region, or one of its two ends.
    enum class ZoomGrip { body, start, end };
    // One step of such a drag, `delta` seconds from where it began: the range is always worked out
    // from `origin`, the region as it was at the start, so a pointer that wanders back puts it back.
    // An end is not pushed past the other one: the region keeps at least 0.3 s.
    void dragZoom(const ZoomRegion& origin, ZoomGrip grip, double delta);
    // A click on a zoom region's block: plays from 0.7 s into the region, or from its end when it
    // is shorter.
    void seekIntoZoom(const QUuid& id);

    // --- Cuts ---
    const QUuid& selectedSegment() const { return selectedSegment_; }
    void setSelectedSegment(const QUuid& id);
    // A scrub of the timeline to a recording time: the first kept segment that holds it becomes
    // the selected part (inside a cut the selection stays), and the playhead goes there.
    void scrubTo(double sourceTime);
    // Splits the kept segment under the playhead (more than 0.1 s from both its ends) and selects
    // the right-hand piece.
    void splitAtPlayhead();
    // Removes the selected kept segment unless it is the only one.
    void deleteSelectedSegment();
    // Keeps the whole recording again (always an undoable change).
    void restoreCuts();

    // --- Captions and background ---
    // Makes captions from the narration. `automatic` runs store their result without an undo step
    // and fail silently; a user's request is undoable and reports failures and "no speech" in
    // `message`. Does nothing while a transcription runs.
    QCoro::Task<void> transcribe(bool automatic);
    // Asks for a picture, copies it into the project folder as "background-XXXXXXXX.ext" and makes
    // it the background (one undo step). Superseded pictures stay until the editor closes.
    QCoro::Task<void> chooseBackgroundImage();

    // --- Export ---
    // The MP4's pixel size: the aspect's base size scaled so that its shorter side is the export
    // height, both sides even.
    QSizeF exportRenderSize() const;
    // The name offered in the save dialog: the folder's name, the aspect and the format's extension.
    QString suggestedExportName() const;
    // Asks where to save, then exports the edited video as MP4 or GIF (as `exportFormat` says) from
    // a frozen copy of the snapshot and shows the file when done. The export runs on even after the
    // editor closed. Does nothing before the first composition or while an export runs.
    QCoro::Task<void> startExport();

signals:
    void settingsChanged();
    void sourceTimeChanged();
    void isPlayingChanged();
    void isReadyChanged();
    void isTranscribingChanged();
    void captionsFromBasicRecogniserChanged();
    void cameraFootageChanged();
    void speechModelProgressChanged();
    void exportProgressChanged();
    void messageChanged();
    void selectedSegmentChanged();
    void selectedZoomChanged();
    void zoomThumbnailChanged();
    void canUndoChanged();
    void canRedoChanged();

private:
    friend class ExportJob;

    RenderSnapshot makeSnapshot() const;
    QSizeF baseRenderSize() const;
    // The recording's length from "meta.json", within 0…24 h.
    double recordingDuration() const;
    void settingsChangedFrom(const EditSettings& old);
    void scheduleSave();
    void scheduleRefresh();
    bool writeSettings(QString* failureMessage = nullptr);
    void refreshPreview();
    QCoro::Task<void> rebuildPlayer(double sourceTime);
    void step(std::vector<EditSettings>& from, std::vector<EditSettings>& to);
    void restore(const EditSettings& value);
    void timeObserverTick(double outputTime);
    void loadZoomThumbnail();
    void removeUnusedImports();

    void setSourceTime(double value);
    void setIsPlaying(bool value);
    void setIsReady(bool value);
    void setIsTranscribing(bool value);
    void setSpeechModelProgress(std::optional<double> value);
    void setExportProgress(std::optional<double> value);
    void setCanUndo(bool value);
    void setCanRedo(bool value);
    void setZoomThumbnail(const QImage& image);

    Project project_;
    EditorServices services_;
    Clock& clock_;
    PreviewPlayer* player_ = nullptr; // a child of this object

    EditSettings settings_;
    double sourceTime_ = 0;
    bool isPlaying_ = false;
    bool isReady_ = false;
    bool isTranscribing_ = false;
    // The last captions this editor made came from the basic recogniser.
    bool basicRecogniserMade_ = false;
    std::optional<double> speechModelProgress_;
    std::optional<double> exportProgress_;
    QString message_;
    QUuid selectedSegment_;
    QUuid selectedZoom_;
    QImage zoomThumbnail_;

    std::shared_ptr<SnapshotBox> box_;
    VoiceTrack voice_;
    std::optional<BuiltComposition> built_;
    std::vector<Segment> builtSegments_; // the kept segments `built_` was made from
    // Length of "screen.mov" as the composition read it; unknown (+infinity) before the first build.
    double movieDuration_;

    bool canUndo_ = false;
    bool canRedo_ = false;
    std::vector<EditSettings> undoStack_; // oldest first, at most 200
    std::vector<EditSettings> redoStack_;
    double lastChange_; // Clock::elapsed() of the last change with undo bookkeeping
    bool isRestoring_ = false;

    // Each scheduled save, redraw and rebuild carries the number it was given; only the newest acts.
    std::uint64_t saveGeneration_ = 0;
    std::uint64_t refreshGeneration_ = 0;
    std::uint64_t rebuildGeneration_ = 0;
    std::uint64_t thumbnailGeneration_ = 0;
    // The last save failed; the message is not repeated until a save succeeds again.
    bool saveFailing_ = false;
    // The camera movie could not be read, and the user was told so (once per opening).
    bool cameraUnreadableSaid_ = false;
    bool closed_ = false;
    // load() has read the project's files; until then no edit is taken and nothing is saved.
    bool filesRead_ = false;
    // Background pictures this editor copied into the folder.
    std::set<QString> importedImages_;
};

} // namespace tavelo

Q_DECLARE_METATYPE(tavelo::EditSettings)
