#include "automation/PlannerFailure.h"

namespace tavelo {

std::optional<PlannerFailure> PlannerFailure::from(std::exception_ptr exception)
{
    if (!exception) return std::nullopt;
    try {
        std::rethrow_exception(exception);
    } catch (const PlannerError& error) {
        return PlannerFailure(error);
    } catch (const TransportError& error) {
        return PlannerFailure(error);
    } catch (...) {
        return std::nullopt;
    }
}

QString PlannerFailure::message() const
{
    return std::visit([](const auto& error) { return QString(error.message()); }, error_);
}

QString PlannerFailure::logText() const
{
    return std::visit([](const auto& error) { return error.logText(); }, error_);
}

bool PlannerFailure::retryCanHelp() const
{
    const PlannerError* error = plannerError();
    if (!error) return true;
    switch (error->kind()) {
    case PlannerError::Kind::unavailable:
    case PlannerError::Kind::refused:
        return false;
    case PlannerError::Kind::http: {
        const int status = error->status();
        const bool rejectedAsItStands = status >= 400 && status <= 499 && status != 408 && status != 429;
        return !rejectedAsItStands;
    }
    case PlannerError::Kind::badResponse:
        // A service that sent more than the limit sends as much for the same request.
        return !error->answerTooLarge();
    }
    return true;
}

bool PlannerFailure::laterRequestsFailToo() const
{
    const PlannerError* error = plannerError();
    if (!error) return false;
    switch (error->kind()) {
    case PlannerError::Kind::unavailable:
        return true;
    case PlannerError::Kind::http: {
        const int status = error->status();
        return status == 401 || status == 403 || status == 404;
    }
    case PlannerError::Kind::badResponse:
        return error->answerTooLarge();
    case PlannerError::Kind::refused:
        // Declined for what was asked: another section's line may be written.
        return false;
    }
    return false;
}

void PlannerFailure::raise() const
{
    std::visit([](const auto& error) { throw error; }, error_);
    std::terminate(); // not reached: every alternative throws
}

} // namespace tavelo
