#include "automation/FlowStep.h"
#include "automation/TutorialPlan.h"
#include "automation/TutorialTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace tavelo;

namespace {

FlowStep step(FlowStep::Action action, const QString& target, const QString& whereHint = {},
    const QString& text = {}, const QString& say = {})
{
    return FlowStep { action, target, whereHint, text, say };
}

QString stepsJson(int count)
{
    QStringList steps;
    for (int i = 1; i <= count; ++i)
        steps.append(QStringLiteral("{\"target\": \"Button %1\"}").arg(i));
    return QStringLiteral("{\"steps\": [") + steps.join(QStringLiteral(", ")) + QStringLiteral("]}");
}

} // namespace

TEST(FlowStep, DescribesEachAction)
{
    EXPECT_EQ(step(FlowStep::Action::click, QStringLiteral("Save"), QStringLiteral("top bar")).describe(),
        QStringLiteral("Click \"Save\" in the top bar"));
    EXPECT_EQ(
        step(FlowStep::Action::click, QStringLiteral("Save")).describe(), QStringLiteral("Click \"Save\""));
    EXPECT_EQ(step(FlowStep::Action::type, QStringLiteral("Content"), QStringLiteral("main"),
                  QStringLiteral("Schedule"))
                  .describe(),
        QStringLiteral("Type \"Schedule\" into \"Content\""));
    EXPECT_EQ(step(FlowStep::Action::press, QStringLiteral("Enter"), QStringLiteral("main")).describe(),
        QStringLiteral("Press Enter"));
    // "main" names an area, and reads as one.
    EXPECT_EQ(step(FlowStep::Action::click, QStringLiteral("New invoice"), QStringLiteral("main")).describe(),
        QStringLiteral("Click \"New invoice\" in the main area"));
    EXPECT_EQ(step(FlowStep::Action::click, QStringLiteral("Save"), QStringLiteral("Main")).describe(),
        QStringLiteral("Click \"Save\" in the Main area"));
    EXPECT_EQ(step(FlowStep::Action::click, QStringLiteral("Save"), QStringLiteral("main area")).describe(),
        QStringLiteral("Click \"Save\" in the main area"));
    // Quotes inside are used as they are.
    EXPECT_EQ(step(FlowStep::Action::click, QStringLiteral("Say \"hi\"")).describe(),
        QStringLiteral("Click \"Say \"hi\"\""));
}

TEST(FlowStep, EqualityTakesEveryFieldIncludingTheLine)
{
    const FlowStep a
        = step(FlowStep::Action::click, QStringLiteral("Save"), {}, {}, QStringLiteral("Save it."));
    EXPECT_EQ(a, a);
    EXPECT_NE(a, step(FlowStep::Action::click, QStringLiteral("Save"), {}, {}, QStringLiteral("Now save.")));
    EXPECT_NE(a, step(FlowStep::Action::press, QStringLiteral("Save"), {}, {}, QStringLiteral("Save it.")));
    EXPECT_NE(a,
        step(FlowStep::Action::click, QStringLiteral("Save"), QStringLiteral("main"), {},
            QStringLiteral("Save it.")));
}

TEST(FlowStep, ActionNamesAreExactlyTheThreeLowerCaseWords)
{
    EXPECT_EQ(flowStepAction(QStringLiteral("type")), FlowStep::Action::type);
    EXPECT_EQ(rawValue(FlowStep::Action::press), QStringLiteral("press"));
    EXPECT_FALSE(flowStepAction(QStringLiteral("Click")));
    EXPECT_FALSE(flowStepAction(QStringLiteral("select")));
}

TEST(FlowStep, ReadsOneStepFromJson)
{
    const struct {
        const char* json;
        std::optional<FlowStep> expected;
    } cases[] = {
        { R"({"action": "Click", "target": "  Save \n"})",
            step(FlowStep::Action::click, QStringLiteral("Save")) },
        { R"({"target": "Save", "where": " Top Bar ", "text": 5})",
            step(FlowStep::Action::click, QStringLiteral("Save"), QStringLiteral(" Top Bar ")) },
        { R"({"action": "hover", "target": "Menu"})", step(FlowStep::Action::click, QStringLiteral("Menu")) },
        { R"({"action": 3, "target": "Menu"})", step(FlowStep::Action::click, QStringLiteral("Menu")) },
        { R"({"action": "PRESS", "target": "Enter"})",
            step(FlowStep::Action::press, QStringLiteral("Enter")) },
        // A type step without a value types the target into the search field.
        { R"({"action": "TYPE", "target": "cat videos"})",
            step(FlowStep::Action::type, QStringLiteral("search"), {}, QStringLiteral("cat videos")) },
        { R"({"action": "type", "target": "Title", "text": " \t "})",
            step(FlowStep::Action::type, QStringLiteral("search"), {}, QStringLiteral("Title")) },
        { R"({"action": "type", "target": "Title", "text": "  My video "})",
            step(FlowStep::Action::type, QStringLiteral("Title"), {}, QStringLiteral("  My video ")) },
        // Line breaks are not blanks for this test.
        { R"({"action": "type", "target": "Notes", "text": "\n"})",
            step(FlowStep::Action::type, QStringLiteral("Notes"), {}, QStringLiteral("\n")) },
        { R"({"action": "click", "target": "Save", "say": "**open** the menu"})",
            step(FlowStep::Action::click, QStringLiteral("Save"), {}, {}, QStringLiteral("Open the menu")) },
        { R"({"action": "click", "target": "  "})", std::nullopt },
        { R"({"action": "click", "target": 12})", std::nullopt },
        { R"({"action": "click"})", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FlowStep::fromJson(nlohmann::json::parse(c.json)), c.expected) << c.json;
    }
}

TEST(ParsePlan, FencedOneStepReplyWithProseAround)
{
    const QString reply = QStringLiteral("Here is the plan:\n```json\n{\"steps\": [{\"action\": \"Click\", "
                                         "\"target\": \" Save \"}]}\n```\nDone.");
    const std::optional<TutorialPlan> plan = parsePlan(reply);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->title, QString());
    EXPECT_EQ(plan->outro, QString());
    ASSERT_EQ(plan->steps.size(), 1);
    EXPECT_EQ(plan->steps.first(), step(FlowStep::Action::click, QStringLiteral("Save")));
}

TEST(ParsePlan, ReadsTitleAndOutroThroughNarrationCleaning)
{
    const std::optional<TutorialPlan> plan = parsePlan(QStringLiteral(
        R"({"title": "**How to schedule a video**", "steps": [{"action": "type", "target": "Title",)"
        R"( "text": "Launch", "where": "dialog", "say": "type the title."}], "outro": "you're all set!"})"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->title, QStringLiteral("How to schedule a video"));
    EXPECT_EQ(plan->outro, QStringLiteral("You're all set!"));
    EXPECT_EQ(plan->steps,
        QList<FlowStep> { step(FlowStep::Action::type, QStringLiteral("Title"), QStringLiteral("dialog"),
            QStringLiteral("Launch"), QStringLiteral("Type the title.")) });
}

TEST(ParsePlan, UnusableRepliesGiveNothing)
{
    const char* replies[] = {
        "",
        "no braces at all",
        "{\"steps\": [{\"target\": \"Save\"}]",
        "} before {",
        // Two objects span from the first "{" to the second "}": not JSON.
        "{\"steps\": [{\"target\": \"A\"}]} and corrected: {\"steps\": [{\"target\": \"B\"}]}",
        "{\"steps\": []}",
        "{\"steps\": [{\"target\": \"\"}, {\"target\": \" \"}, {\"action\": \"click\"}]}",
        "{\"steps\": [{\"target\": \"Save\"}, 3]}",
        "{\"steps\": {\"target\": \"Save\"}}",
        "{\"title\": \"How to\"}",
        "{\"steps\": [{\"target\": \"Save\",}]}",
    };
    for (const char* reply : replies) {
        EXPECT_FALSE(parsePlan(QString::fromUtf8(reply))) << reply;
    }
}

TEST(ParsePlan, DropsStepsWithoutTargetsAndKeepsTheFirstFourteen)
{
    const std::optional<TutorialPlan> some
        = parsePlan(QStringLiteral(R"({"steps": [{"target": 7}, {"target": "Next"}, {"target": " "}]})"));
    ASSERT_TRUE(some);
    EXPECT_EQ(some->steps, QList<FlowStep> { step(FlowStep::Action::click, QStringLiteral("Next")) });

    const std::optional<TutorialPlan> twenty = parsePlan(stepsJson(20));
    ASSERT_TRUE(twenty);
    ASSERT_EQ(twenty->steps.size(), 14);
    EXPECT_EQ(twenty->steps.first().target, QStringLiteral("Button 1"));
    EXPECT_EQ(twenty->steps.last().target, QStringLiteral("Button 14"));
}
