#include "app/views/DesktopStage.h"

#include "app/AppModel.h"
#include "app/views/AreaSelector.h"
#include "app/views/RecordingPanel.h"

#include <QApplication>
#include <QScreen>

#include <cmath>

namespace tavelo {

namespace {

// Titled: a normal window or a dialog with the window manager's frame. Panels (tool windows),
// popups and frameless windows such as the recording panel and the area overlay are not.
bool isTitledWindow(const QWidget* widget)
{
    const Qt::WindowType type = widget->windowType();
    return (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet)
        && !(widget->windowFlags() & Qt::FramelessWindowHint);
}

} // namespace

DesktopStage::DesktopStage(AppModel& model)
    : model_(model)
{
    model_.setWindowStage(this);
}

DesktopStage::~DesktopStage()
{
    if (model_.windowStage() == this) model_.setWindowStage(nullptr);
    if (panel_) panel_->close();
}

std::vector<QWidget*> DesktopStage::hiddenWindows() const
{
    std::vector<QWidget*> windows;
    for (const QPointer<QWidget>& window : hidden_)
        if (window) windows.push_back(window);
    return windows;
}

void DesktopStage::hideOwnWindows()
{
    if (!hidden_.empty()) return;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && isTitledWindow(widget)) hidden_.emplace_back(widget);
    if (!hidden_.empty()) screen_ = hidden_.front()->screen();
    for (const QPointer<QWidget>& window : hidden_)
        window->hide();
}

void DesktopStage::restoreOwnWindows()
{
    QWidget* first = nullptr;
    for (const QPointer<QWidget>& window : hidden_) {
        if (!window) continue;
        window->show();
        window->raise();
        if (!first) first = window;
    }
    hidden_.clear();
    screen_.clear();
    if (first) first->activateWindow();
}

RecordingPanel* DesktopStage::panel() const
{
    return panel_;
}

QScreen* DesktopStage::homeScreen() const
{
    return screen_ ? screen_.data() : QGuiApplication::primaryScreen();
}

void DesktopStage::showRecordingPanel()
{
    closeRecordingPanel();
    panel_ = new RecordingPanel(model_);
    panel_->placeOn(homeScreen());
    panel_->present();
}

void DesktopStage::closeRecordingPanel()
{
    if (panel_) panel_->close();
    panel_ = nullptr;
}

QRect DesktopStage::toCapturePixels(const QRect& rect, const QRect& screenGeometry, qreal devicePixelRatio)
{
    // Qt keeps each screen's top-left in device pixels and scales what lies inside it.
    const QPoint origin = screenGeometry.topLeft();
    const QRectF scaled((rect.x() - origin.x()) * devicePixelRatio + origin.x(),
        (rect.y() - origin.y()) * devicePixelRatio + origin.y(), rect.width() * devicePixelRatio,
        rect.height() * devicePixelRatio);
    return scaled.toAlignedRect();
}

QCoro::Task<std::optional<QRect>> DesktopStage::pickArea()
{
    // The screen the user was working on: the one that held our windows before they were hidden.
    QScreen* screen = homeScreen();
    if (!screen) co_return std::nullopt;
    const QRect geometry = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    auto picking = AreaSelector::pick(screen);
    const std::optional<QRect> area = co_await std::move(picking);
    if (!area) co_return std::nullopt;
    co_return toCapturePixels(*area, geometry, ratio);
}

} // namespace tavelo
