#include "automation/ControlMatching.h"
#include "automation/TutorialTestSupport.h"

#include <gtest/gtest.h>

using namespace tavelo;
using tavelo::test::control;

namespace {

FlowStep click(const QString& target, const QString& whereHint = {})
{
    return FlowStep { FlowStep::Action::click, target, whereHint, {}, {} };
}

FlowStep typeInto(const QString& target)
{
    return FlowStep { FlowStep::Action::type, target, {}, QStringLiteral("hello"), {} };
}

PageState pageWithDialog(bool open)
{
    PageState page;
    page.hasDialog = open;
    return page;
}

} // namespace

TEST(ControlMatching, WordForm)
{
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        { QStringLiteral("Save & Close\u2026"), QStringLiteral("save close") },
        { QStringLiteral("  New\tissue\n(3) "), QStringLiteral("new issue 3") },
        { QStringLiteral("Caf\u00E9 M\u00FCnchen"), QStringLiteral("caf m nchen") },
        { QStringLiteral("\u00C9T\u00C9"), QStringLiteral("t") },
        { QStringLiteral("\u2014"), QString() },
        { QString(), QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeWords(c.text), c.expected) << c.text.toStdString();
}

TEST(ControlMatching, ScoreTable)
{
    const PageState noDialog = pageWithDialog(false);
    const PageState dialog = pageWithDialog(true);
    const QString button = QStringLiteral("button");
    const struct {
        const char* name;
        PageElement element;
        FlowStep step;
        PageState page;
        double expected;
    } cases[] = {
        { "head matches", control(1, button, QStringLiteral("Schedule \u2014 Publish later")),
            click(QStringLiteral("schedule")), noDialog, 100 },
        { "label starts with the target", control(1, button, QStringLiteral("New issue")),
            click(QStringLiteral("new")), noDialog, 85 },
        { "whole word inside, long label", control(1, button, QStringLiteral("Create new issue")),
            click(QStringLiteral("new")), noDialog, 64 },
        { "whole word inside, short label", control(1, button, QStringLiteral("A new")),
            click(QStringLiteral("new")), noDialog, 72 },
        { "letters inside a word", control(1, button, QStringLiteral("Renew")), click(QStringLiteral("new")),
            noDialog, 0 },
        { "one of two words", control(1, button, QStringLiteral("Details")),
            click(QStringLiteral("video details")), noDialog, 30 },
        { "whole words, penalty",
            control(1, button, QStringLiteral("Edit the visibility and schedule of this video")),
            click(QStringLiteral("visibility")), noDialog, 64 },
        { "extra text counts",
            control(1, QStringLiteral("link"), QStringLiteral("Go"), QStringLiteral("/pricing")),
            click(QStringLiteral("pricing")), noDialog, 72 },
        { "hint equals region", control(1, button, QStringLiteral("Home"), {}, QStringLiteral("left menu")),
            click(QStringLiteral("Home"), QStringLiteral("Left Menu")), noDialog, 110 },
        { "region contains hint", control(1, button, QStringLiteral("Home"), {}, QStringLiteral("left menu")),
            click(QStringLiteral("Home"), QStringLiteral("menu")), noDialog, 110 },
        { "hint contains region", control(1, button, QStringLiteral("Home"), {}, QStringLiteral("main")),
            click(QStringLiteral("Home"), QStringLiteral("main area")), noDialog, 110 },
        { "empty region", control(1, button, QStringLiteral("Home"), {}, QString()),
            click(QStringLiteral("Home"), QStringLiteral("menu")), noDialog, 100 },
        { "no region", control(1, button, QStringLiteral("Home")),
            click(QStringLiteral("Home"), QStringLiteral("menu")), noDialog, 100 },
        { "outside an open dialog", control(1, button, QStringLiteral("Save")), click(QStringLiteral("Save")),
            dialog, 80 },
        { "inside an open dialog", control(1, button, QStringLiteral("Save"), {}, QStringLiteral("dialog")),
            click(QStringLiteral("Save")), dialog, 115 },
        { "dialog region, no dialog open",
            control(1, button, QStringLiteral("Save"), {}, QStringLiteral("dialog")),
            click(QStringLiteral("Save")), noDialog, 100 },
        { "off screen", control(1, button, QStringLiteral("Videos"), QStringLiteral("below (scroll)")),
            click(QStringLiteral("Videos")), noDialog, 96 },
        { "click into a search field", control(1, QStringLiteral("input:search"), QStringLiteral("Search")),
            click(QStringLiteral("search")), noDialog, 90 },
        { "click a text box for a title", control(1, QStringLiteral("textbox"), QStringLiteral("Title")),
            click(QStringLiteral("Title")), noDialog, 55 },
        { "field word inside a longer word", control(1, QStringLiteral("textarea"), QStringLiteral("Inbox")),
            click(QStringLiteral("Inbox")), noDialog, 90 },
        { "click a checkbox", control(1, QStringLiteral("input:checkbox"), QStringLiteral("Remember me")),
            click(QStringLiteral("Remember me")), noDialog, 100 },
        { "type into a button", control(1, button, QStringLiteral("Title")),
            typeInto(QStringLiteral("Title")), noDialog, 55 },
        { "type into a combobox", control(1, QStringLiteral("combobox"), QStringLiteral("Title")),
            typeInto(QStringLiteral("Title")), noDialog, 120 },
        { "everything at once",
            control(1, QStringLiteral("searchbox"), QStringLiteral("Title"), {}, QStringLiteral("dialog")),
            FlowStep { FlowStep::Action::type, QStringLiteral("title"), QStringLiteral("Dialog"),
                QStringLiteral("x"), {} },
            dialog, 145 },
        { "press ignores the role", control(1, QStringLiteral("textbox"), QStringLiteral("Enter")),
            FlowStep { FlowStep::Action::press, QStringLiteral("Enter"), {}, {}, {} }, noDialog, 100 },
        { "empty target", control(1, button, QStringLiteral("Save"), {}, QStringLiteral("dialog")),
            FlowStep { FlowStep::Action::type, QStringLiteral("\u2026"), QStringLiteral("dialog"), {}, {} },
            dialog, 0 },
        { "label without letters",
            control(1, QStringLiteral("textbox"), QStringLiteral("\u2014"), QStringLiteral("!")),
            typeInto(QStringLiteral("Save")), dialog, 0 },
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(controlMatchScore(c.element, c.step, c.page), c.expected) << c.name;
    }
}

TEST(ControlMatching, RankAndLine)
{
    EXPECT_EQ(controlRank(control(1, QStringLiteral("button"), QStringLiteral("A"),
                  QStringLiteral("below (scroll)"), QStringLiteral("dialog"))),
        0);
    EXPECT_EQ(controlRank(control(1, QStringLiteral("button"), QStringLiteral("A"))), 1);
    EXPECT_EQ(controlRank(control(1, QStringLiteral("button"), QString(30, QLatin1Char('x')),
                  QStringLiteral("above (scroll)"))),
        2);
    EXPECT_EQ(controlRank(control(1, QStringLiteral("button"), QString(31, QLatin1Char('x')),
                  QStringLiteral("below (scroll)"))),
        3);
    // Characters as the user sees them: thirty accented letters are thirty.
    EXPECT_EQ(controlRank(control(1, QStringLiteral("button"), QStringLiteral("e\u0301").repeated(30),
                  QStringLiteral("below (scroll)"))),
        2);

    EXPECT_EQ(controlLine(control(
                  4, QStringLiteral("button"), QStringLiteral("Create"), {}, QStringLiteral("top bar"))),
        QStringLiteral("[4] top bar \u00B7 button \u00B7 \"Create\""));
    EXPECT_EQ(controlLine(control(
                  17, QStringLiteral("button"), QStringLiteral("Videos"), QStringLiteral("below (scroll)"))),
        QStringLiteral("[17] main \u00B7 button \u00B7 \"Videos\" (below (scroll))"));
}

TEST(ControlMatching, ListingOrdersByRankThenIdAndCuts)
{
    const QList<PageElement> elements = {
        control(1, QStringLiteral("link"), QStringLiteral("Off"), QStringLiteral("below (scroll)")),
        control(5, QStringLiteral("button"), QStringLiteral("Later")),
        control(2, QStringLiteral("button"), QStringLiteral("Earlier")),
        control(30, QStringLiteral("button"), QStringLiteral("OK"), {}, QStringLiteral("dialog")),
    };
    EXPECT_EQ(controlList(elements, 130),
        QStringLiteral("[30] dialog \u00B7 button \u00B7 \"OK\"\n"
                       "[2] main \u00B7 button \u00B7 \"Earlier\"\n"
                       "[5] main \u00B7 button \u00B7 \"Later\"\n"
                       "[1] main \u00B7 link \u00B7 \"Off\" (below (scroll))"));
    EXPECT_EQ(controlList(elements, 2),
        QStringLiteral("[30] dialog \u00B7 button \u00B7 \"OK\"\n"
                       "[2] main \u00B7 button \u00B7 \"Earlier\""));
    EXPECT_EQ(controlList({}, 40), QString());

    QList<PageElement> sixty;
    for (int id = 59; id >= 0; --id)
        sixty.append(control(id, QStringLiteral("button"), QStringLiteral("B")));
    const QStringList lines = controlList(sixty, 40).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 40);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("[0] ")));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("[39] ")));
}
