#pragma once

#include "core/Error.h"

#include <QObject>

#include <atomic>
#include <memory>

namespace tavelo {

// A request to stop, shared by the one who asks for it (the auto demo's Stop) and the work that
// honours it (a planner's request in flight, a model's generation). It is raised on the GUI thread
// and never lowered again; `isRaised()` may be read from any thread, so a generation loop on a
// worker can look at it between tokens.
class StopSignal : public QObject {
    Q_OBJECT

public:
    bool isRaised() const { return raised_.load(std::memory_order_acquire); }

    // The first call emits raised(); later calls do nothing.
    void raise();

signals:
    void raised();

private:
    std::atomic<bool> raised_ { false };
};

// A stop signal that work on another thread may go on holding after its caller has let go: it is
// deleted on the thread it belongs to whichever holder lets go last, as its connections are only
// safe to tear down there.
std::shared_ptr<StopSignal> makeSharedStopSignal();

// Thrown by work that ended because its StopSignal was raised. Not a failure: whoever raised the
// signal expects it and says nothing to the user.
class Stopped : public Error {
public:
    Stopped();
};

} // namespace tavelo
