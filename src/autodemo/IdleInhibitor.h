#pragma once

#include <QString>

#include <memory>

namespace tavelo {

// While held, keeps the system from idle sleep and the display from blanking.
class IdleHold {
public:
    virtual ~IdleHold() = default;
};

class IdleInhibitor {
public:
    virtual ~IdleInhibitor() = default;
    // Asks for a hold with a reason the desktop may show; releasing it is destroying it. Never
    // fails: without a session (or system) bus the hold simply does nothing.
    virtual std::unique_ptr<IdleHold> hold(const QString& reason) = 0;
};

// Over D-Bus: org.freedesktop.ScreenSaver.Inhibit on the session bus, and logind's "idle:sleep"
// block lock on the system bus where one is offered. Calls never block the caller.
class DBusIdleInhibitor final : public IdleInhibitor {
public:
    std::unique_ptr<IdleHold> hold(const QString& reason) override;
};

} // namespace tavelo
