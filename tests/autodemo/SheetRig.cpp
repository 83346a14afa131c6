#include "SheetRig.h"

#include "core/Clock.h"
#include "kit/KSelect.h"
#include "net/PlannerError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>

namespace tavelo::test {

SheetRig::SheetRig()
    : settings(std::make_shared<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat))
    , runner(runnerRig.makeRunner())
{
    // No Ollama answers unless a test starts one.
    settings->setValue("auto.ollamaHost", "http://127.0.0.1:1");
    ModelStore::Options options;
    options.modelsRoot = dir.filePath("Models");
    options.hubCacheRoot = dir.filePath("hub");
    options.hubAddress = "http://127.0.0.1:1";
    options.memoryGB = 16;
    store = std::make_unique<TestModelStore>(options);
}

SheetRig::~SheetRig() = default;

AutoDemoSheetServices SheetRig::services()
{
    AutoDemoSheetServices services;
    services.settings = settings;
    services.run = [this](const AutoDemoRequest& request) { runs.append(request); };
    services.openUrl = [this](const QUrl& url) { opened.append(url); };
    services.secrets = &secrets;
    services.speakKokoro = [this](QString, QString voice, QString file) -> QCoro::Task<void> {
        spoken.append(QStringLiteral("kokoro %1 %2").arg(voice, file));
        co_await Clock::shared().sleep(speakSeconds);
        if (kokoroFailure) throw PlannerError::unavailable(*kokoroFailure);
        QFile written(file);
        if (written.open(QIODevice::WriteOnly)) written.write("caff");
    };
    services.systemVoices = [this]() -> QCoro::Task<QList<SystemVoice>> {
        // A copy: QCoro moves from whatever co_return names.
        QList<SystemVoice> voices = systemVoices;
        co_return voices;
    };
    services.speakSystem = [this](QString, QString voice) -> QCoro::Task<SpeechSamples> {
        spoken.append(QStringLiteral("system ") + voice);
        co_await Clock::shared().sleep(speakSeconds);
        co_return SpeechSamples { 22050, std::vector<std::int16_t>(100) };
    };
    services.player = player;
    services.previewFolder = dir.filePath("runtime");
    return services;
}

std::unique_ptr<AutoDemoSheet> SheetRig::makeSheet()
{
    auto sheet = std::make_unique<AutoDemoSheet>(
        std::make_unique<AutoDemoSheetModel>(services(), *runner, *store), &picker);
    sheet->show();
    settle();
    return sheet;
}

void SheetRig::settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void SheetRig::choose(KSelect* select, int index)
{
    QMenu* menu = select->makeMenu();
    menu->actions().at(index)->trigger();
    delete menu;
}

} // namespace tavelo::test
