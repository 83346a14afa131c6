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

void PlannerFailure::raise() const
{
    std::visit([](const auto& error) { throw error; }, error_);
    std::terminate(); // not reached: every alternative throws
}

} // namespace tavelo
