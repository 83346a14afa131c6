#pragma once

#include "automation/PlannerProgress.h"
#include "core/StopSignal.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavelo {

// A language model that answers the auto demo's questions. Every call is one self-contained
// request; nothing is remembered between calls. Calls fail by throwing a PlannerError or a
// TransportError (see PlannerFailure), or `Stopped` once stop() was called.
class DemoPlanner {
public:
    virtual ~DemoPlanner() = default;

    // `maxTokens` is the longest reply the caller wants; only the local planner applies it.
    QCoro::Task<QString> complete(QString system, QString user, int maxTokens)
    {
        return complete(std::move(system), std::move(user), std::nullopt, maxTokens);
    }
    // `screenshot` is JPEG data as the page reader takes it.
    virtual QCoro::Task<QString> complete(
        QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens)
        = 0;

    // Says that requests with `system` (and a screenshot, or not) are to come, before their page is
    // ready: a planner that keeps what such requests share starts reading it now, in the
    // background, so that the first of them answers sooner. Changes no answer; the future ends
    // when the reading has (at once for a planner with nothing to read ahead). Stop ends it too.
    virtual QFuture<void> readAhead(const QString& system, bool withScreenshot)
    {
        Q_UNUSED(system);
        Q_UNUSED(withScreenshot);
        return {};
    }

    // Characters of page text a caller may put into one request.
    virtual int textBudget() const = 0;

    // Ends the request in flight at once, and every later one, with `Stopped`: a planner serves
    // one run, and a stopped run asks nothing more.
    void stop() { stopSignal_->raise(); }

    // What the request in flight is doing, for the run's status line: every request reports its
    // start and end (askPlanner()), a planner that can tell the words of its answer as they come
    // reports them.
    PlannerProgress& progress() { return progress_; }

protected:
    // What a request watches to end early: an HTTP exchange aborts its reply, a local generation
    // ends between two tokens. Shared, so that work that outlives the call can still read it.
    const std::shared_ptr<StopSignal>& stopSignal() const { return stopSignal_; }

private:
    std::shared_ptr<StopSignal> stopSignal_ = std::make_shared<StopSignal>();
    PlannerProgress progress_;
};

} // namespace tavelo
