/*
 * Merges enter and leave events with a timed pointer check into one hover signal. Both paths go
 * through report, which queues the change; hovering_ holds what listeners have been told, while
 * reported_ runs ahead of it with what has been queued. The timer runs only while the target is
 * visible and the application is not active.
 */
#include "kit/HoverTracker.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

namespace tavelo {

HoverTracker::HoverTracker(QWidget* target)
    : QObject(target)
    , target_(target)
    , poll_(new QTimer(this))
{
    poll_->setInterval(kPollIntervalMs);
    connect(poll_, &QTimer::timeout, this, &HoverTracker::checkPointer);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &HoverTracker::updatePolling);
    target->installEventFilter(this);
    updatePolling();
}

bool HoverTracker::isPolling() const
{
    return poll_->isActive();
}

bool HoverTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Enter:
            report(true);
            break;
        case QEvent::Leave:
            report(false);
            break;
        case QEvent::Show:
        case QEvent::Hide:
            updatePolling();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void HoverTracker::checkPointer()
{
    if (!target_) return;
    bool over = false;
    if (target_->isVisible()) {
        const QPoint local = target_->mapFromGlobal(QCursor::pos());
        // The visible region leaves out parts clipped by parents, so a scrolled-away part does not
        // count as hovered.
        over = target_->visibleRegion().contains(local);
    }
    if (over != reported_) report(over);
}

void HoverTracker::report(bool hovering)
{
    reported_ = hovering;
    // Queued on this object, so a pending report is dropped if the tracker is destroyed. The
    // comparison waits until delivery: an enter and a leave in one turn still give true, then
    // false, while repeats give no signal.
    QMetaObject::invokeMethod(
        this,
        [this, hovering] {
            if (hovering == hovering_) return;
            hovering_ = hovering;
            emit hoveringChanged(hovering);
        },
        Qt::QueuedConnection);
}

void HoverTracker::updatePolling()
{
    const bool wanted
        = target_ && target_->isVisible() && QGuiApplication::applicationState() != Qt::ApplicationActive;
    if (wanted && !poll_->isActive())
        poll_->start();
    else if (!wanted && poll_->isActive())
        poll_->stop();
}

} // namespace tavelo
