#pragma once

#include "automation/AbstractDemoBrowser.h"

#include <memory>
#include <optional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace tavelo {

class DemoPage;

// The auto demo's browser: a fixed 1280 × 800 top-level window holding one web view on the shared
// persistent profile. Interactive: a titled window the user signs in with (closing only hides
// it). Background: frameless, transparent for input, on every desktop, with no taskbar or pager
// entry; it is recorded while the user keeps working. The window is never hidden or minimised
// by the browser, so the page keeps rendering while covered. Nothing is shown at creation.
class DemoBrowser final : public AbstractDemoBrowser {
    Q_OBJECT
public:
    explicit DemoBrowser(bool interactive, QObject* parent = nullptr);
    ~DemoBrowser() override;

    bool isInteractive() const { return interactive_; }
    QWidget* window() const { return window_.get(); }
    QWebEngineView* view() const { return view_; }
    QWebEnginePage* page() const;

    QCoro::Task<QVariant> runScript(QString script, ScriptWorld world) override;
    QImage snapshot() override;
    QUrl url() const override;
    bool isLoading() const override { return loading_; }
    WId windowId() const override;
    void setWatching(bool watching) override;

protected:
    void startLoad(const QUrl& url) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopIfUncommitted();
    void applyWindowStates();

    const bool interactive_;
    // Destroyed in reverse order: the window (and view) first, then the page, then the profile.
    std::shared_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<DemoPage> page_;
    std::unique_ptr<QWidget> window_;
    QWebEngineView* view_ = nullptr;
    bool loading_ = false;
    bool committed_ = false;
    // The context of the pending load's 60-s stop; deleting it disarms the stop.
    std::unique_ptr<QObject> stopTimer_;
    // The address of a load that only moves to another "#" of the page, until the view shows it.
    std::optional<QUrl> sameDocumentTarget_;
    bool levelChosen_ = false; // set by the first setWatching
};

} // namespace tavelo
