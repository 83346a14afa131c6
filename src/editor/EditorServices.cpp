/*
 * Binds the editor's outside calls to the engine, the speech model and the desktop. The standard
 * set wraps each of them in a function object, and completing a partly filled set borrows from it
 * only what is empty. Opening a project goes through the same set: its reader runs on a worker and
 * hands back project and edits together.
 */
#include "editor/EditorServices.h"

#include "core/JobQueue.h"
#include "core/RevealFile.h"
#include "editor/views/EditorFileDialogs.h"
#include "media/CompositionBuilder.h"
#include "media/SpeechCaptions.h"
#include "media/VoiceAnalysis.h"
#include "voice/WhisperModel.h"

namespace tavelo {

ProjectFiles ProjectFiles::read(const Project& project)
{
    ProjectFiles files;
    files.project = withSamples(project);
    // Needs the project completed on the line before, so the edits are loaded against the full
    // data.
    files.edits = loadEditSettings(files.project);
    return files;
}

EditorServices EditorServices::standard()
{
    EditorServices services;
    services.readProject = [](const Project& project) {
        // The job holds its own copy of the project, since the caller's reference may end before a
        // worker runs it.
        return runOnWorkerPool([project] { return ProjectFiles::read(project); });
    };
    // Without the namespace, the name would find the member of the same name instead of the
    // engine's function.
    services.analyzeVoice = [](const QString& moviePath) { return tavelo::analyzeVoice(moviePath); };
    services.buildComposition = [](const Project& project, const std::vector<Segment>& segments) {
        return tavelo::buildComposition(project, segments);
    };
    services.transcribe
        = [](const QString& moviePath, const QString& folder) { return tavelo::captions(moviePath, folder); };
    services.prepareSpeech = [](std::function<void(double)> progress) -> QCoro::Task<QString> {
        WhisperModel& model = WhisperModel::shared();
        // Connected before the download starts, so that early progress is not missed.
        const QMetaObject::Connection reporting = QObject::connect(
            &model, &WhisperModel::stateChanged, [progress](const WhisperModel::State& state) {
                if (state.kind == WhisperModel::State::Kind::downloading) progress(state.fraction);
            });
        QCoro::Task<bool> fetching = model.ensureDownloaded();
        const bool ready = co_await std::move(fetching);
        // The shared model outlives this call and would otherwise go on calling progress.
        QObject::disconnect(reporting);
        co_return ready
            ? QString()
            : QStringLiteral("The speech model could not be downloaded, so these captions come from "
                             "the basic recogniser.");
    };
    services.dialogs = std::make_shared<EditorFileDialogs>();
    services.revealFile = [](const QString& path, std::function<void()> notShown) {
        tavelo::revealFile(path, std::move(notShown));
    };
    return services;
}

EditorServices EditorServices::completed() const
{
    // Works on a copy: with only analyzeVoice set, the other four functions below are filled in,
    // while a null clock or dialogs stays null.
    EditorServices services = *this;
    const EditorServices defaults = standard();
    if (!services.readProject) services.readProject = defaults.readProject;
    if (!services.analyzeVoice) services.analyzeVoice = defaults.analyzeVoice;
    if (!services.buildComposition) services.buildComposition = defaults.buildComposition;
    if (!services.transcribe) services.transcribe = defaults.transcribe;
    if (!services.revealFile) services.revealFile = defaults.revealFile;
    return services;
}

} // namespace tavelo
