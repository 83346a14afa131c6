#pragma once

#include "net/PlannerError.h"
#include "net/TransportError.h"

#include <exception>
#include <optional>
#include <variant>

namespace tavelo {

// Any error a planner call can end with, as one copyable value: callers keep the last one and
// throw it again unchanged later.
class PlannerFailure {
public:
    PlannerFailure(PlannerError error)
        : error_(std::move(error))
    {
    }
    PlannerFailure(TransportError error)
        : error_(std::move(error))
    {
    }

    // The failure held by `exception`, or nothing when it is another kind of exception.
    static std::optional<PlannerFailure> from(std::exception_ptr exception);

    QString message() const;
    // One line for "agent.log"; keys never reach an error's text.
    QString logText() const;
    // Whether sending the same request again may end otherwise: not after a refused key, a
    // request the service rejected as it stands (4xx but for 408 and 429), a missing setting, a
    // refusal or an answer too large, which the same request meets again.
    bool retryCanHelp() const;
    // Whether every later request of the run would end the same way, whatever it asks: a key or a
    // permission refused, an address or model not found, a missing setting, the local model's time
    // limit, or an answer too large (a service that sends that much sends as much again).
    bool laterRequestsFailToo() const;
    // Throws the original error again (a PlannerError or a TransportError).
    [[noreturn]] void raise() const;

    const PlannerError* plannerError() const { return std::get_if<PlannerError>(&error_); }
    const TransportError* transportError() const { return std::get_if<TransportError>(&error_); }

    bool operator==(const PlannerFailure& other) const { return error_ == other.error_; }

private:
    std::variant<PlannerError, TransportError> error_;
};

} // namespace tavelo
