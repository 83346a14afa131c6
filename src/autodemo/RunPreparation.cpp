#include "autodemo/AutoDemoRunner.h"

#include "automation/AbstractDemoBrowser.h"
#include "automation/PlannerFailures.h"
#include "automation/TourTopics.h"
#include "automation/TourWriting.h"
#include "capture/RecordingError.h"
#include "core/Clock.h"
#include "core/UniqueFolder.h"

#include <QDir>

namespace tavelo {

namespace {

constexpr double kModelPollInterval = 0.5;
constexpr double kSettleAfterStart = 1.2;
constexpr double kSettleAfterExtraPage = 0.7;
constexpr int kExtraPageLimit = 2;

} // namespace

QCoro::Task<void> AutoDemoRunner::loadLocalModel()
{
    LocalModelHolder& holder = *services_.localModel;
    const LocalModelEntry model = holder.modelInUse();
    setStatus((holder.isReady() ? QStringLiteral("Loading ") : QStringLiteral("Downloading ")) + model.name
        + QStringLiteral("…"));
    const std::uint64_t poller = ++poller_;
    pollModelProgress(QPointer<AutoDemoRunner>(this), model, poller);

    const double started = Clock::shared().elapsed();
    try {
        auto loading = holder.ensureLoaded();
        co_await std::move(loading);
    } catch (...) {
        ++poller_;
        throw;
    }
    logDetail(QString::asprintf("Model ready in %.0fs", Clock::shared().elapsed() - started));
    ++poller_;
}

QCoro::Task<void> AutoDemoRunner::pollModelProgress(
    QPointer<AutoDemoRunner> self, LocalModelEntry model, std::uint64_t poller)
{
    while (self && self->poller_ == poller) {
        if (std::optional<QString> progress = self->services_.localModel->progressText(model.id)) {
            self->setStatus(QStringLiteral("Downloading ") + model.name + QStringLiteral(" · ") + *progress);
        }
        co_await Clock::shared().sleep(kModelPollInterval);
    }
}

QCoro::Task<AutoDemoRunner::Preparation> AutoDemoRunner::readSite(
    const AutoDemoRequest& request, std::shared_ptr<DemoPlanner> planner)
{
    Preparation site;
    BrowserWindows& windows = *services_.browsers;
    if (browser_) windows.orderOut(*browser_);
    site.browser = windows.make(false);
    browser_ = site.browser;
    site.browser->setWatching(false);
    startPreview();

    AbstractDemoBrowser& browser = *site.browser;
    log(QStringLiteral("Reading ") + hostOrAddress(request.url) + QStringLiteral("…"));
    {
        auto loading = browser.loadPage(request.url);
        co_await std::move(loading);
    }
    // Anything read from the browser's error page would be planned and recorded as the product.
    if (const std::optional<QString> failure = browser.loadFailure()) {
        throw RecordingError::failed(QStringLiteral("Couldn't open ") + request.url.toString()
            + QStringLiteral(": ") + *failure + QStringLiteral("."));
    }
    co_await Clock::shared().sleep(kSettleAfterStart);
    // The browser's own address after the load, not anything the page's scripts report.
    site.origin = SiteOrigin::of(browser.url());

    const bool taskRun = isTaskRun(request);
    std::optional<SiteScan> start;
    {
        auto scanning = browser.scanSite();
        start = co_await std::move(scanning);
    }
    if (start) site.pages.append(*start);
    site.isTour = !taskRun && start && !start->sections.isEmpty();
    // The user typed a goal and gets no steps: the run says why.
    if (site.isTour && !request.goal.trimmed().isEmpty())
        log(QStringLiteral("This goal asks for no steps, so Tavelo made a tour of the site."));
    if (start && !taskRun) {
        for (const SiteLink& link : pickTourLinks(*start, kExtraPageLimit)) {
            const QUrl address(link.href, QUrl::StrictMode);
            // Links come from the page: anything but an http(s) page of the start origin is left
            // out without a word, like a link that is not an address at all.
            if (!address.isValid() || !site.origin || !site.origin->contains(address)) continue;
            log(QStringLiteral("Reading ") + (link.label.isEmpty() ? address.path() : link.label)
                + QStringLiteral("…"));
            {
                auto loading = browser.loadPage(address);
                co_await std::move(loading);
            }
            co_await Clock::shared().sleep(kSettleAfterExtraPage);
            auto scanning = browser.scanSite();
            std::optional<SiteScan> page = co_await std::move(scanning);
            if (page && !page->sections.isEmpty()) site.pages.append(*page);
        }
    }

    if (!site.pages.isEmpty() && !taskRun) {
        log(QStringLiteral("Working out what the product is…"));
        PlannerFailures failures;
        auto writing = writeBrief(*planner, site.pages, request.taskText(), failures);
        site.brief = co_await std::move(writing);
        if (!site.brief.isEmpty()) {
            logDetail(QStringLiteral("Brief: ")
                + QString(site.brief).replace(QLatin1Char('\n'), QStringLiteral(" · ")));
        }
    }
    co_return site;
}

QString AutoDemoRunner::createProjectFolder() const
{
    const QString name = QStringLiteral("Auto demo ")
        + Clock::shared().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    QString error;
    const QString folder = createUniqueFolder(services_.projectsRoot(), name, &error);
    if (folder.isEmpty()) throw RecordingError::failed(error);
    return folder;
}

} // namespace tavelo
