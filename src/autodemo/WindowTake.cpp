#include "autodemo/AutoDemoRunner.h"

#include "automation/AbstractDemoBrowser.h"
#include "capture/RecordingError.h"
#include "core/Clock.h"

#include <QDir>

#include <algorithm>

namespace tavelo {

namespace {

constexpr int kListingAttempts = 30;
// After about 2.4 s a window the window manager has not listed yet is moved into the screen's
// corner behind the others, which makes it show up in the list.
constexpr int kMovingAttempt = 8;
constexpr double kListingPause = 0.3;
constexpr double kWaitStep = 0.03;

} // namespace

QCoro::Task<WindowRecording> AutoDemoRunner::startWindowRecording(
    QString folder, AbstractDemoBrowser& browser)
{
    BrowserWindows& windows = *services_.browsers;
    bool moved = false;
    std::uint32_t window = 0;
    for (int attempt = 0;; ++attempt) {
        if (browser.isWatching()) {
            windows.orderFront(browser);
        } else {
            windows.orderBack(browser);
        }
        // An error of the listing itself ends the take at once.
        const std::vector<ListedWindow> listed = services_.listWindows();
        const auto id = static_cast<std::uint32_t>(browser.windowId());
        if (id != 0 && std::any_of(listed.begin(), listed.end(), [id](const ListedWindow& w) {
                return w.id == id;
            })) {
            window = id;
            break;
        }
        if (attempt == kMovingAttempt) {
            const auto ours = std::count_if(listed.begin(), listed.end(),
                [this](const ListedWindow& w) { return w.pid == services_.processId; });
            logDetail(
                QStringLiteral("Window not listed yet (%1 of ours listed); placing it behind other windows "
                               "to start.")
                    .arg(ours));
            windows.moveToScreenCorner(browser);
            windows.orderBack(browser);
            moved = true;
        }
        co_await Clock::shared().sleep(kListingPause);
        if (attempt == kListingAttempts - 1) {
            windows.orderOut(browser);
            throw RecordingError::noDisplay();
        }
    }

    std::shared_ptr<WindowRecorder> recorder = services_.makeRecorder();
    const QString raw = QDir(folder).filePath(QStringLiteral("raw.mov"));
    try {
        auto starting = recorder->start(raw, window);
        co_await std::move(starting);
    } catch (...) {
        windows.orderOut(browser);
        if (moved && !browser.isWatching()) browser.setWatching(false);
        throw;
    }
    if (moved && !browser.isWatching()) browser.setWatching(false);
    setRecording(true);
    co_return WindowRecording { raw, recorder };
}

std::function<double()> AutoDemoRunner::recordingClock(const WindowRecorder& recorder) const
{
    const double start = recorder.hostStart();
    return [clock = services_.hostClock, start] { return clock() - start; };
}

QCoro::Task<void> AutoDemoRunner::waitUntilElapsed(double seconds, double since)
{
    while (seconds > hostNow() - since) {
        co_await Clock::shared().sleep(kWaitStep);
    }
}

} // namespace tavelo
