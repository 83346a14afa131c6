// The real services of a run: the demo browser's windows, the capture engine, the planners, the
// local model and the voices. The only file of the area that touches widgets.
#include "autodemo/AutoDemoServices.h"

#include "autodemo/RecordedTakes.h"
#include "automation/LocalModel.h"
#include "automation/PlannerFactory.h"
#include "automation/browser/DemoBrowser.h"
#include "automation/browser/X11WindowState.h"
#include "capture/CaptureSource.h"
#include "capture/HostTime.h"
#include "capture/ScreenRecorder.h"
#include "project/Project.h"
#include "voice/ModelStore.h"
#include "voice/NarrationVoice.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tavelo {

namespace {

class DemoBrowserWindows final : public BrowserWindows {
public:
    std::shared_ptr<AbstractDemoBrowser> make(bool interactive) override
    {
        // Deleted through the event loop: a browser may go while one of its own callbacks runs.
        return std::shared_ptr<AbstractDemoBrowser>(
            new DemoBrowser(interactive), [](AbstractDemoBrowser* browser) { browser->deleteLater(); });
    }

    void orderOut(AbstractDemoBrowser& browser) override
    {
        if (QWidget* window = windowOf(browser)) window->hide();
    }

    void orderFront(AbstractDemoBrowser& browser) override { placeInStack(browser, true); }
    void orderBack(AbstractDemoBrowser& browser) override { placeInStack(browser, false); }

    void moveToScreenCorner(AbstractDemoBrowser& browser) override
    {
        QWidget* window = windowOf(browser);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!window || !screen) return;
        const QRect area = screen->availableGeometry();
        window->move(area.left(), area.bottom() + 1 - window->height());
    }

    void presentForSignIn(AbstractDemoBrowser& browser) override
    {
        QWidget* window = windowOf(browser);
        if (!window) return;
        window->show();
        window->raise();
        window->activateWindow();
    }

private:
    static QWidget* windowOf(AbstractDemoBrowser& browser)
    {
        auto* demo = qobject_cast<DemoBrowser*>(&browser);
        return demo ? demo->window() : nullptr;
    }

    static void placeInStack(AbstractDemoBrowser& browser, bool front)
    {
        QWidget* window = windowOf(browser);
        if (!window) return;
        window->show();
        X11WindowState::set(window, { QStringLiteral("_NET_WM_STATE_BELOW") }, !front);
        X11WindowState::set(window, { QStringLiteral("_NET_WM_STATE_ABOVE") }, front);
        if (front) {
            window->raise();
        } else {
            window->lower();
        }
    }
};

class ScreenWindowRecorder final : public WindowRecorder {
public:
    QCoro::Task<void> start(QString moviePath, std::uint32_t window) override
    {
        auto starting = recorder_.start(moviePath, CaptureSource::ofWindow(window), std::nullopt, false);
        co_await std::move(starting);
    }
    QCoro::Task<void> stop() override
    {
        auto stopping = recorder_.stop();
        co_await std::move(stopping);
    }
    double hostStart() const override { return recorder_.hostStart(); }
    int pixelWidth() const override { return recorder_.pixelWidth(); }
    int pixelHeight() const override { return recorder_.pixelHeight(); }
    double scale() const override { return recorder_.scale(); }

private:
    // Through X11 also on a Wayland session: Tavelo's own windows are XWayland's there, and
    // XComposite films the browser where the desktop's portal would ask the user to choose it.
    ScreenRecorder recorder_;
};

class SharedLocalModel final : public LocalModelHolder {
public:
    LocalModelEntry modelInUse() const override { return localModelInUse(ModelStore::shared()); }
    bool isReady() const override { return isLocalModelReady(ModelStore::shared()); }
    std::optional<QString> progressText(const QString& id) const override
    {
        const ModelStatusMap status = ModelStore::shared().status();
        const auto entry = status.constFind(id);
        if (entry == status.constEnd()) return std::nullopt;
        return entry->progressText();
    }
    QCoro::Task<void> ensureLoaded() override
    {
        auto loading = LocalModel::shared().ensureLoaded(ModelStore::shared());
        co_await std::move(loading);
    }
    void release() override { LocalModel::shared().release(); }
};

} // namespace

AutoDemoServices AutoDemoServices::system()
{
    AutoDemoServices services;
    services.makePlanner = [](AIProvider provider, ClaudeModel model) {
        return tavelo::makePlanner(provider, model, ModelStore::shared());
    };
    services.localModel = std::make_shared<SharedLocalModel>();
    services.browsers = std::make_shared<DemoBrowserWindows>();
    services.listWindows = [] { return tavelo::listWindows(); };
    services.makeRecorder = [] { return std::make_shared<ScreenWindowRecorder>(); };
    services.makeVoice
        = [](std::optional<QString> voiceID) { return std::make_shared<NarrationVoice>(voiceID); };
    services.takes = std::make_shared<RecordedTakes>(services.localModel);
    services.inhibitor = std::make_shared<DBusIdleInhibitor>();
    services.hostClock = hostTime;
    services.prepareVideo = [](QString raw, std::vector<ClipPlacement> clips, QString output) {
        return tavelo::prepareVideo(std::move(raw), std::move(clips), std::move(output));
    };
    services.projectsRoot = [] { return tavelo::projectsRoot(); };
    services.processId = QCoreApplication::applicationPid();
    return services;
}

} // namespace tavelo
