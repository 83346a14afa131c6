#include "autodemo/AutoDemoRunner.h"

#include "automation/AbstractDemoBrowser.h"
#include "core/Clock.h"

namespace tavelo {

namespace {

constexpr int kPreviewWidth = 480;
constexpr double kPreviewInterval = 1.0;

QCoro::Task<void> loadForSignIn(std::shared_ptr<AbstractDemoBrowser> browser, QUrl address)
{
    auto loading = browser->loadPage(address);
    co_await std::move(loading);
}

} // namespace

void AutoDemoRunner::openForSignIn(const QUrl& address)
{
    std::shared_ptr<AbstractDemoBrowser> browser = services_.browsers->make(true);
    browser_ = browser;
    services_.browsers->presentForSignIn(*browser);
    // Nothing waits for the load: the window shows whatever the page shows. The task keeps the
    // browser alive until the load ends, even when another sign-in replaces it meanwhile.
    loadForSignIn(browser, address);
}

void AutoDemoRunner::startPreview()
{
    const std::uint64_t loop = ++previewLoop_;
    previewLoop(QPointer<AutoDemoRunner>(this), loop);
}

void AutoDemoRunner::stopPreview()
{
    ++previewLoop_;
    if (browser_) {
        if (browser_->isWatching()) browser_->setWatching(false);
        // The window goes with the run: its last page may show what was typed into it.
        services_.browsers->orderOut(*browser_);
    }
    setWatching(false);
}

QCoro::Task<void> AutoDemoRunner::previewLoop(QPointer<AutoDemoRunner> self, std::uint64_t loop)
{
    // The browser is read afresh on every pass, so the loop follows a replaced one.
    while (self && self->previewLoop_ == loop) {
        if (self->browser_) {
            const QImage view = self->browser_->snapshot();
            // A failed picture (a page in the middle of loading) keeps the last one.
            if (!view.isNull()) {
                self->setPreview(view.scaledToWidth(kPreviewWidth, Qt::SmoothTransformation));
            }
        }
        co_await Clock::shared().sleep(kPreviewInterval);
    }
}

} // namespace tavelo
