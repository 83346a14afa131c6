#pragma once

#include "media/MediaEngineFixture.h"
#include "support/AwaitTask.h"

#include "core/Clock.h"
#include "editor/EditorModel.h"
#include "editor/EditorServices.h"
#include "project/EditSettings.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace tavelo::test {

// Answers the editor's file choosers from a script; an empty script answers "cancelled".
class ScriptedDialogs : public EditorDialogs {
public:
    std::deque<std::optional<QString>> images;
    std::deque<std::optional<QString>> destinations;
    QString lastSuggestedName;
    bool lastWasGif = false;

    QCoro::Task<std::optional<QString>> chooseBackgroundImage() override
    {
        std::optional<QString> answer;
        if (!images.empty()) {
            answer = images.front();
            images.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> chooseExportDestination(QString suggestedName, bool gif) override
    {
        lastSuggestedName = suggestedName;
        lastWasGif = gif;
        std::optional<QString> answer;
        if (!destinations.empty()) {
            answer = destinations.front();
            destinations.pop_front();
        }
        co_return answer;
    }
};

// A recording folder for the editor: a generated numbered movie with a tone (see
// MediaEngineFixture.h), made once per test program and copied into a fresh folder per test.
struct EditorRecording {
    QTemporaryDir dir;
    Project project;

    explicit EditorRecording(double seconds = 10)
    {
        project.folder = dir.path();
        project.meta.pixelWidth = kFixtureWidth;
        project.meta.pixelHeight = kFixtureHeight;
        project.meta.duration = seconds;
        ok = QFile::copy(cachedMovie(seconds), project.screenMoviePath());
    }

    bool ok = false;

    static QString cachedMovie(double seconds)
    {
        static QTemporaryDir cache;
        const QString path = cache.filePath(QStringLiteral("screen-%1.mov").arg(seconds));
        if (!QFile::exists(path)) writeNumberedMovie(path, seconds, QColor(40, 40, 40), 1);
        return path;
    }
};

// The editor's outside world for a test: virtual time, no sound output, no voice analysis,
// transcriptions that find nothing, scripted dialogs and a record of revealed files.
struct EditorWorld {
    VirtualClock clock;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::vector<QString> revealed;
    std::vector<CaptionItem> transcription;

    EditorServices services()
    {
        EditorServices services;
        services.clock = &clock;
        services.audioOutput = false;
        services.analyzeVoice = [](const QString&) { return QtFuture::makeReadyFuture(VoiceTrack {}); };
        services.transcribe
            = [this](const QString&, const QString&) { return QtFuture::makeReadyFuture(transcription); };
        services.dialogs = dialogs;
        services.revealFile
            = [this](const QString& path, std::function<void()>) { revealed.push_back(path); };
        return services;
    }
};

// Settings under which a composed frame is the recorded picture itself (its own shape, no background,
// margin, pointer, presenter or captions), so the frame number it carries tells which source frame
// was drawn.
inline void usePlainLook(EditSettings& settings)
{
    settings.aspect = AspectPreset::original;
    settings.backgroundKind = BackgroundKind::none;
    settings.padding = 0;
    settings.cornerRadius = 0;
    settings.shadow = 0;
    settings.showCursor = false;
    settings.overlayMode = OverlayMode::none;
    settings.captionsEnabled = false;
    settings.zoomsInitialised = true;
}

// Opens the editor and waits for load() to finish.
inline std::unique_ptr<EditorModel> openEditor(const Project& project, EditorServices services)
{
    auto editor = std::make_unique<EditorModel>(project, std::move(services));
    QCoro::waitFor(editor->load());
    return editor;
}

inline std::vector<Segment> keptSegments(std::initializer_list<std::pair<double, double>> ranges)
{
    std::vector<Segment> list;
    for (const auto& [start, end] : ranges)
        list.push_back(Segment { QUuid::createUuid(), start, end });
    return list;
}

// The settings stored in the project's "edit.json" now; none when the file cannot be decoded.
inline std::optional<EditSettings> storedSettings(const Project& project)
{
    QFile file(project.editPath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return decodeEditSettings(file.readAll());
}

} // namespace tavelo::test
