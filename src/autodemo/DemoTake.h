#pragma once

#include "autodemo/AutoDemoRequest.h"
#include "autodemo/SiteOrigin.h"
#include "autodemo/WindowRecorder.h"
#include "automation/SiteScan.h"
#include "project/RecordingMeta.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tavelo {

class AutoDemoRunner;
class DemoPlanner;
class AbstractDemoBrowser;
class NarrationVoice;

// One narration clip of a take: the file, where it starts in recording time, its length in
// seconds as the voice reported it, and the line spoken.
struct TakeClip {
    QString path;
    double at = 0;
    double length = 0;
    QString text;

    bool operator==(const TakeClip&) const = default;
};

// A range of recording time spent waiting, which the edit cuts out (after shrinking it).
struct TakeCut {
    double start = 0;
    double end = 0;

    bool operator==(const TakeCut&) const = default;
};

// What one take recorded. Every time is recording time: seconds since the window recording's
// first frame (the recorder's hostStart). Positions are normalised to the 1280 × 800 viewport.
struct AutoDemoTake {
    QString raw; // "raw.mov" in the project folder
    std::shared_ptr<WindowRecorder> recorder; // already stopped
    std::vector<CursorSample> cursor; // in time order
    std::vector<ClickEvent> clicks; // every click on a control, in time order
    std::vector<ClickEvent> zoomClicks; // the clicks that become zooms
    std::vector<TakeClip> clips; // in spoken order
    std::vector<TakeCut> cuts; // as noted; may be short, overlapping or unordered
};

// What the run hands a take. The browser shows the start page (a task take) or the last page read
// (a tour); the take records into `folder` and writes its clips there.
struct TakeInputs {
    AutoDemoRequest request;
    std::shared_ptr<DemoPlanner> planner;
    std::shared_ptr<AbstractDemoBrowser> browser;
    QString folder;
    std::shared_ptr<NarrationVoice> voice;
    // Tours only: the product brief (may be empty) and the scanned pages, start page first.
    QString brief;
    QList<SiteScan> pages;
    // The start page's origin as the browser reported it after loading; nothing when the start
    // page is not an http(s) page. A page-supplied address is loaded only when it lies on it.
    std::optional<SiteOrigin> origin;
};

// The two ways of recording a take. A take runs on the GUI thread and uses the runner for its log,
// its stop flag, the window recording and the recording clock:
//   auto recording = co_await runner.startWindowRecording(inputs.folder, *inputs.browser);
//   CursorTrack track(runner.recordingClock(*recording.recorder));
//   … glide, click, narrate, note cuts; end early once runner.stopRequested() …
//   co_await recording.recorder->stop();
// It returns the take with its recorder stopped, or throws; the run then removes the folder.
// The task run and the site tour provide the real ones; tests give fakes.
class DemoTakes {
public:
    virtual ~DemoTakes() = default;

    // Carries out the goal and the notes step by step in the product.
    virtual QCoro::Task<AutoDemoTake> recordTaskTake(AutoDemoRunner& runner, TakeInputs inputs) = 0;
    // Scrolls through the chosen sections of the scanned pages, narrating each.
    virtual QCoro::Task<AutoDemoTake> recordTourTake(AutoDemoRunner& runner, TakeInputs inputs) = 0;
};

} // namespace tavelo
