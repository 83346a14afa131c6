#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavelo {

// A language model that answers the auto demo's questions. Every call is one self-contained
// request; nothing is remembered between calls. Calls fail by throwing a PlannerError or a
// TransportError (see PlannerFailure).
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

    // Characters of page text a caller may put into one request.
    virtual int textBudget() const = 0;
};

} // namespace tavelo
