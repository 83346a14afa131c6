#pragma once

#include "automation/DemoPlanner.h"
#include "automation/PlannerFailure.h"
#include "core/Clock.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace tavelo::test {

// A DemoPlanner for tests: answers by system text or by call order, or fails with a given error,
// and records every call. Once stopped, it ends the call it is in and every later one with
// `Stopped`.
class ScriptedPlanner final : public DemoPlanner {
public:
    using Answer = std::variant<QString, PlannerFailure>;

    struct Call {
        QString system;
        QString user;
        std::optional<QByteArray> screenshot;
        int maxTokens = 0;
    };

    struct ReadAhead {
        QString system;
        bool withScreenshot = false;
        qsizetype callsBefore = 0; // requests made before it
        double at = 0; // on the shared Clock
    };

    explicit ScriptedPlanner(int textBudget = 5000)
        : textBudget_(textBudget)
    {
    }

    // Calls whose system text contains `fragment` get these answers in order; the last repeats.
    // Rules are tried in the order they were added, before the ordered answers.
    void answerWhenSystemContains(const QString& fragment, QList<Answer> answers);
    // The calls no rule takes get these answers in order.
    void answerInOrder(QList<Answer> answers);
    // The answer once everything else is used up (at first an empty reply).
    void setFallback(Answer answer) { fallback_ = std::move(answer); }
    // Every call waits this long on the shared Clock before it answers (a stop ends the wait).
    void setDelay(double seconds) { delay_ = seconds; }

    using DemoPlanner::complete;
    QCoro::Task<QString> complete(
        QString system, QString user, std::optional<QByteArray> screenshot, int maxTokens) override;
    QFuture<void> readAhead(const QString& system, bool withScreenshot) override
    {
        readAheads_.append(ReadAhead { system, withScreenshot, calls_.size(), Clock::shared().elapsed() });
        return {};
    }
    int textBudget() const override { return textBudget_; }

    const QList<Call>& calls() const { return calls_; }
    const QList<ReadAhead>& readAheads() const { return readAheads_; }

private:
    struct Rule {
        QString fragment;
        QList<Answer> answers;
    };
    Answer nextAnswer(const QString& system);

    int textBudget_;
    double delay_ = 0;
    QList<Rule> rules_;
    QList<Answer> ordered_;
    Answer fallback_ = QString();
    QList<Call> calls_;
    QList<ReadAhead> readAheads_;
};

} // namespace tavelo::test
