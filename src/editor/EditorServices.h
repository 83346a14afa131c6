#pragma once

#include "media/BuiltComposition.h"
#include "project/EditSettings.h"
#include "project/Project.h"
#include "project/VoiceTrack.h"

#include <QFuture>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

class Clock;

// The two file choosers the editor asks the user through. The application gives the desktop's
// dialogs (EditorFileDialogs); tests give answers of their own.
class EditorDialogs {
public:
    virtual ~EditorDialogs() = default;

    // A still picture or animated GIF to use as the background; none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseBackgroundImage() = 0;
    // Where to save an export, offering `suggestedName`; `gif` picks the GIF file type, else MP4.
    // None when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseExportDestination(QString suggestedName, bool gif) = 0;
};

// What opening reads of a project: "meta.json" in full (the library lists projects without their
// pointer samples and clicks) and "edit.json" over the defaults.
struct ProjectFiles {
    Project project;
    EditSettingsLoad edits;

    // Reads them; never fails (see withSamples and loadEditSettings), and writes nothing but the copy
    // of a damaged "edit.json".
    static ProjectFiles read(const Project& project);
};

// Shows a file on the desktop, calling `notShown` when it could not be shown.
using RevealFile = std::function<void(const QString& path, std::function<void()> notShown)>;

// Everything the editor reaches outside its own object: the clock, the engine's long jobs, the
// dialogs and the desktop. `standard()` gives the real ones; a test replaces what it needs.
struct EditorServices {
    // Every wait and every time stamp of the editor; null means Clock::shared().
    Clock* clock = nullptr;
    // Reads a project's files for opening (ProjectFiles::read) away from the GUI thread: a file of
    // many megabytes would freeze the window.
    std::function<QFuture<ProjectFiles>(const Project&)> readProject;
    std::function<QFuture<VoiceTrack>(const QString& moviePath)> analyzeVoice;
    std::function<QFuture<BuiltComposition>(const Project&, const std::vector<Segment>&)> buildComposition;
    std::function<QFuture<std::vector<CaptionItem>>(const QString& moviePath, const QString& folder)>
        transcribe;
    // Readies the speech model before captions are made (fetching it the first time), reporting the
    // share downloaded, 0 to 1; answers a one-line note when captions will come from the basic
    // recogniser instead, else nothing. Never throws. Null: captions are made at once. Not filled
    // in by completed(), so that no test reaches the model hub unless it asks to.
    std::function<QCoro::Task<QString>(std::function<void(double)> progress)> prepareSpeech;
    // Null: every chooser answers "cancelled". `standard()` gives the desktop's file dialogs.
    std::shared_ptr<EditorDialogs> dialogs;
    // Shows an exported file on the desktop; calls `notShown` when the desktop could not.
    RevealFile revealFile;
    // The player's sound goes to the system's audio output and paces the picture; without it (or
    // without an output device) the player follows the clock alone and is silent.
    bool audioOutput = true;

    // The engine's functions, the shared clock, the desktop's file dialogs and file reveal.
    static EditorServices standard();
    // `standard()` with any function left empty filled in.
    EditorServices completed() const;
};

} // namespace tavelo
