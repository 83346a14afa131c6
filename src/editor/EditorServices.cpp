#include "editor/EditorServices.h"

#include "core/RevealFile.h"
#include "editor/views/EditorFileDialogs.h"
#include "media/CompositionBuilder.h"
#include "media/SpeechCaptions.h"
#include "media/VoiceAnalysis.h"

namespace tavelo {

EditorServices EditorServices::standard()
{
    EditorServices services;
    services.analyzeVoice = [](const QString& moviePath) { return tavelo::analyzeVoice(moviePath); };
    services.buildComposition = [](const Project& project, const std::vector<Segment>& segments) {
        return tavelo::buildComposition(project, segments);
    };
    services.transcribe
        = [](const QString& moviePath, const QString& folder) { return tavelo::captions(moviePath, folder); };
    services.dialogs = std::make_shared<EditorFileDialogs>();
    services.revealFile = [](const QString& path) { tavelo::revealFile(path); };
    return services;
}

EditorServices EditorServices::completed() const
{
    EditorServices services = *this;
    const EditorServices defaults = standard();
    if (!services.analyzeVoice) services.analyzeVoice = defaults.analyzeVoice;
    if (!services.buildComposition) services.buildComposition = defaults.buildComposition;
    if (!services.transcribe) services.transcribe = defaults.transcribe;
    if (!services.revealFile) services.revealFile = defaults.revealFile;
    return services;
}

} // namespace tavelo
