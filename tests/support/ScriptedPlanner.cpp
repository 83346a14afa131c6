#include "support/ScriptedPlanner.h"

#include "core/Awaiters.h"
#include "core/Clock.h"

namespace tavelo::test {

void ScriptedPlanner::answerWhenSystemContains(const QString& fragment, QList<Answer> answers)
{
    rules_.append(Rule { fragment, std::move(answers) });
}

void ScriptedPlanner::answerInOrder(QList<Answer> answers)
{
    ordered_ = std::move(answers);
}

ScriptedPlanner::Answer ScriptedPlanner::nextAnswer(const QString& system)
{
    for (Rule& rule : rules_) {
        if (rule.answers.isEmpty() || !system.contains(rule.fragment)) continue;
        return rule.answers.size() > 1 ? rule.answers.takeFirst() : rule.answers.first();
    }
    if (!ordered_.isEmpty()) return ordered_.takeFirst();
    return fallback_;
}

QCoro::Task<QString> ScriptedPlanner::complete(
    QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens)
{
    calls_.append(Call { system, user, screenshot, maxTokens });
    const Answer answer = nextAnswer(system);
    // Like a real planner's request, the wait ends at once when the planner is stopped.
    const std::shared_ptr<StopSignal> stop = stopSignal();
    if (delay_ > 0 && !stop->isRaised()) {
        auto context = std::make_unique<QObject>();
        auto waiting = awaitCallback([&](std::function<void()> done) {
            Clock::shared().callAfter(delay_, context.get(), done);
            QObject::connect(stop.get(), &StopSignal::raised, context.get(), done);
        });
        co_await waiting;
    }
    if (stop->isRaised()) throw Stopped();
    if (const PlannerFailure* failure = std::get_if<PlannerFailure>(&answer)) failure->raise();
    co_return std::get<QString>(answer);
}

} // namespace tavelo::test
