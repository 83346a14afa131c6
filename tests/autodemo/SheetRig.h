#pragma once

#include "RunnerFakes.h"

#include "autodemo/AutoDemoSheetModel.h"
#include "autodemo/VoicePreviewPlayer.h"
#include "autodemo/views/AutoDemoSheet.h"
#include "support/InMemorySecretStore.h"
#include "voice/ModelStore.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tavelo {

class KSelect;

namespace test {

// Records what it was asked to play.
class FakePreviewPlayer final : public VoicePreviewPlayer {
public:
    QStringList calls; // "stop", "file <path>", "samples <count>"
    std::optional<QString> fileError;

    std::optional<QString> playFile(const QString& path) override
    {
        calls.append(QStringLiteral("file ") + path);
        return fileError;
    }
    std::optional<QString> playSamples(const SpeechSamples& speech) override
    {
        calls.append(QStringLiteral("samples %1").arg(speech.samples.size()));
        return std::nullopt;
    }
    void stop() override { calls.append(QStringLiteral("stop")); }
};

class FakeNotesPicker final : public NotesFilePicker {
public:
    QString next; // empty: the dialog was cancelled
    int asked = 0;
    QString pickNotesFile(QWidget*) override
    {
        ++asked;
        return next;
    }
};

// A model store whose statuses a test sets.
class TestModelStore final : public ModelStore {
public:
    using ModelStore::ModelStore;
    using ModelStore::setStatus;
};

// A request sheet on fakes: settings in a file of its own, a runner on fake browsers and virtual
// time, a model store without downloads, keys in memory, a recording player and notes picker.
// Kokoro and system speech wait `speakSeconds` of virtual time, then write the file or give samples.
class SheetRig {
public:
    SheetRig();
    ~SheetRig();

    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings;
    RunnerRig runnerRig;
    std::unique_ptr<AutoDemoRunner> runner;
    std::unique_ptr<TestModelStore> store;
    InMemorySecretStore secrets;
    std::shared_ptr<FakePreviewPlayer> player = std::make_shared<FakePreviewPlayer>();
    FakeNotesPicker picker;
    QList<AutoDemoRequest> runs;
    QList<QUrl> opened;
    QList<SystemVoice> systemVoices;
    double speakSeconds = 1;
    std::optional<QString> kokoroFailure; // speak throws PlannerError::unavailable with it
    QStringList spoken; // "kokoro <voice> <file>", "system <voice>"

    AutoDemoSheetServices services();
    // A shown sheet whose first loads have come back.
    std::unique_ptr<AutoDemoSheet> makeSheet();
    // Lets queued work (key saves, loads) run.
    static void settle(int milliseconds = 50);
    // Chooses the option at `index` as a click in the open menu would.
    static void choose(KSelect* select, int index);
};

} // namespace test
} // namespace tavelo
