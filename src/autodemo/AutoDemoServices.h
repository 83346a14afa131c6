#pragma once

#include "autodemo/BrowserWindows.h"
#include "autodemo/DemoTake.h"
#include "autodemo/IdleInhibitor.h"
#include "autodemo/LocalModelHolder.h"
#include "autodemo/VideoAssembly.h"
#include "autodemo/WindowRecorder.h"
#include "automation/AIProvider.h"
#include "automation/ClaudeModel.h"
#include "capture/WindowList.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

class DemoPlanner;
class NarrationVoice;

// Everything a run uses of the rest of the application, so that tests can replace any piece:
// system() gives the real ones. Waits go through the shared Clock in any case.
struct AutoDemoServices {
    std::function<QCoro::Task<std::shared_ptr<DemoPlanner>>(AIProvider, ClaudeModel)> makePlanner;
    std::shared_ptr<LocalModelHolder> localModel;
    std::shared_ptr<BrowserWindows> browsers;
    // The windows the capture engine can record (throws when it cannot tell).
    std::function<std::vector<ListedWindow>()> listWindows;
    std::function<std::shared_ptr<WindowRecorder>()> makeRecorder;
    std::function<std::shared_ptr<NarrationVoice>(std::optional<QString> voiceID)> makeVoice;
    std::shared_ptr<DemoTakes> takes;
    std::shared_ptr<IdleInhibitor> inhibitor;
    // The recording clock, in seconds: the clock recorders stamp their hostStart with.
    std::function<double()> hostClock;
    std::function<QCoro::Task<double>(QString raw, std::vector<ClipPlacement> clips, QString output)>
        prepareVideo;
    // Where new projects go.
    std::function<QString()> projectsRoot;
    // This process, to tell our own windows in the window list.
    qint64 processId = 0;

    static AutoDemoServices system();
};

} // namespace tavelo
