/*
 * Compares the texts sent to the planner with literals written out in full, so that a changed
 * word, separator or blank line fails a test. The prompts are put together from a task, a page and
 * its controls, steps and earlier failures; the tests cover which parts are left out when empty
 * and where long input is cut. The plan prompt also carries today's date, which depends on the
 * clock and on the process's time zone, so its tests run under a fixed clock. A last table covers
 * the rule that decides whether Enter should follow typed text.
 */
#include "automation/TutorialPrompts.h"
#include "automation/TutorialTestSupport.h"

#include "core/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace tavelo;
using tavelo::test::control;

namespace {

// Thursday at noon UTC: the same date in every time zone from UTC−12 to UTC+11.
const QDateTime noonUtc(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);

// The clock is declared before the object that installs it, so it is still alive when that object
// is destroyed at the end of the test.
class TutorialPrompts : public ::testing::Test {
protected:
    VirtualClock clock { noonUtc };
    ScopedClock scopedClock { clock };
};

// One control has a place and the other has none, which the prompts print as "main". The second
// also carries an extra note, printed in brackets after the label.
PageState samplePage()
{
    PageState page;
    page.title = QStringLiteral("Acme");
    page.url = QStringLiteral("https://acme.test/app");
    page.elements
        = { control(0, QStringLiteral("button"), QStringLiteral("Save"), {}, QStringLiteral("top bar")),
              control(1, QStringLiteral("link"), QStringLiteral("Help"), QStringLiteral("below (scroll)")) };
    page.visibleText = QStringLiteral("Welcome back");
    return page;
}

FlowStep step(FlowStep::Action action, const QString& target, const QString& text = {})
{
    return FlowStep { action, target, {}, text, {} };
}

// Sets TZ for the life of a test.
class ScopedTimeZone {
public:
    // The initializers read the old value before the body overwrites it. TZ belongs to the whole
    // process, so a value left behind would change the dates of tests that run later.
    explicit ScopedTimeZone(const char* zone)
        : saved_(qgetenv("TZ"))
        , had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps its own copy of the zone, and tzset makes it read the variable
        // again.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // A variable that was unset and one set to nothing both read as an empty array, so had_
        // decides between putting the value back and removing it.
        if (had_) {
            qputenv("TZ", saved_);
        } else {
            qunsetenv("TZ");
        }
        // Needed after restoring too, or the C library would keep the zone of the finished test.
        tzset();
    }

private:
    QByteArray saved_;
    bool had_;
};

} // namespace

TEST(TutorialSystemTexts, TutorialWriterTextLineByLine)
{
    // One entry for each line of the text. Literals without a comma between them join into one
    // entry, so a lost comma merges two lines and a stray one splits a line.
    const QStringList expected = {
        QStringLiteral("You are an expert at using web apps, writing a precise step-by-step tutorial. You "
                       "see a screenshot of the app as it is now and the list of controls on screen. Write "
                       "the steps to do the task, starting from this screen."),
        QStringLiteral(""),
        QStringLiteral("Rules:"),
        QStringLiteral("- Each step is ONE action on ONE control: \"click\" a button, link, tab, menu item, "
                       "option or checkbox; \"type\" text into a field; or \"press\" a key (Enter, Escape)."),
        QStringLiteral("- \"target\" is the control's visible label, exactly as written in the app (for "
                       "example \"Content\", \"Visibility\", \"Schedule\", \"Save\"). For a field, use its "
                       "label or placeholder."),
        QStringLiteral("- \"where\" is where the control is: \"left menu\", \"top bar\", \"right side\", "
                       "\"dialog\" or \"main\"."),
        QStringLiteral(
            "- Controls marked \"below (scroll)\" exist further down the page; you can use them directly."),
        QStringLiteral("- Don't click a tab or option that is already marked \"selected\"."),
        QStringLiteral("- Work with what already exists in the account (open the existing item from its "
                       "list) unless the task says to create, add or upload something new. Ignore "
                       "suggestions on screen that aren't part of the task."),
        QStringLiteral(
            "- Filters, chips, sort and search controls above a list only change which items the list shows; "
            "they never change an item. To change one item (its visibility, date, title, status), open that "
            "item first: click its title, or its Edit or Details control in its row."),
        QStringLiteral("- Only use controls from the list. If what you need isn't on this screen, plan the "
                       "step that leads to it (a menu, a tab, the item's page) and stop there; you'll see "
                       "the next screen and continue."),
        QStringLiteral("- If the account doesn't have what the task needs (for example there is no video to "
                       "schedule), plan up to that point and end. Never invent a control."),
        QStringLiteral("- Include steps that open menus or dialogs before using what's inside them. Only "
                       "plan steps you can reasonably expect; you'll see the screen again after each new "
                       "page or dialog and can adjust."),
        QStringLiteral(
            "- To search or fill a form: click the field, type into it, then press Enter or click its "
            "button. Never click a Search or Submit button before typing. If the instructions say \"press "
            "Enter\", include a \"press\" step with target \"Enter\" right after that typing step."),
        QStringLiteral("- If the person's notes list numbered steps, follow them in order, one step per "
                       "instruction, using their exact names and values."),
        QStringLiteral(
            "- Use realistic sample values when typing. Never use real personal data or passwords."),
        QStringLiteral("- Never sign in, sign out, pay, buy, or delete anything."),
        QStringLiteral(
            "- 2 to 14 steps. The last step finishes the task (for example clicking Save or Done)."),
        QStringLiteral("- \"say\" is what a friendly tutorial narrator says during that step: 5 to 16 words, "
                       "second person, plain and specific, like \"Open Content from the menu on the left.\" "
                       "Vary how the lines start."),
        QStringLiteral(""),
        QStringLiteral("Reply with ONLY this JSON:"),
        QStringLiteral("{\"title\": \"How to \u2026\", \"steps\": [{\"action\": \"click\", \"target\": "
                       "\"\u2026\", \"where\": \"\u2026\", \"text\": \"\", \"say\": \"\u2026\"}], \"outro\": "
                       "\"One short closing line, under 14 words.\"}"),
    };
    const QStringList lines = tutorialWriterSystemText().split(QLatin1Char('\n'));
    // Stops the test when the number of lines differs, because the loop below reads 22 entries by
    // index and would run past the end of a shorter list.
    ASSERT_EQ(lines.size(), 22);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(lines.at(i), expected.at(i)) << "line " << i + 1;
    EXPECT_FALSE(tutorialWriterSystemText().endsWith(QLatin1Char('\n')));
}

TEST(TutorialSystemTexts, PickAndVerifyTexts)
{
    // The -1 offered here is the answer pickControl treats as no choice, after which it may still
    // take its own best candidate.
    EXPECT_EQ(pickSystemText(),
        QStringLiteral("You are using a web app to follow one step of a tutorial. Pick the control on screen "
                       "that does this step. Look at the screenshot and the list. Reply with ONLY JSON: "
                       "{\"id\": <number>} or {\"id\": -1} if the control isn't on screen yet."));
    EXPECT_EQ(verifySystemText(),
        QStringLiteral("You check whether a task in a web app was completed, by looking at the final screen. "
                       "Reply with only \"yes\" if the screen clearly shows the finished result of the task, "
                       "otherwise \"no\"."));
}

TEST_F(TutorialPrompts, TodayInTheLocalTimeZone)
{
    {
        // The clock stands still between the two blocks and only the zone changes. Each block's
        // braces restore TZ before the next one sets it.
        const ScopedTimeZone utc("UTC");
        EXPECT_EQ(todayText(), QStringLiteral("Thursday, 5 March 2026"));
    }
    {
        // Noon UTC is already two in the morning of the next day at UTC+14.
        const ScopedTimeZone kiritimati("Pacific/Kiritimati");
        EXPECT_EQ(todayText(), QStringLiteral("Friday, 6 March 2026"));
    }
}

// Parts with nothing to say leave no trace: no dialog line, hints, done steps or failures, and no
// empty heading for them. The prompt ends with the page's text, without a line break.
TEST_F(TutorialPrompts, PlanPromptWithoutExtrasGoesFromAppLineToControls)
{
    EXPECT_EQ(planPrompt(QStringLiteral("Save the draft"), samplePage(), {}, {}, 130),
        QStringLiteral("Today is Thursday, 5 March 2026.\n"
                       "Task: Save the draft\n"
                       "App: Acme (https://acme.test/app)\n"
                       "\nControls on screen:\n"
                       "[0] top bar \u00B7 button \u00B7 \"Save\"\n"
                       "[1] main \u00B7 link \u00B7 \"Help\" (below (scroll))\n"
                       "\nText on screen:\n"
                       "Welcome back"));
}

TEST_F(TutorialPrompts, PlanPromptWithDialogHintsDoneStepsAndTheLastSixFailures)
{
    PageState page = samplePage();
    // The address is what brings in the hints on how the app works: the title is still "Acme", and
    // the sample page's own address gives none.
    page.url = QStringLiteral("https://trello.com/b/1");
    page.hasDialog = true;
    // Each repeat is a letter and a combining accent, two QChars that show as one character. The
    // text is cut to 1400 of these pairs, which is 2800 QChars, so the limit counts characters as
    // they are seen and doesn't part a letter from its accent.
    page.visibleText = QStringLiteral("e\u0301").repeated(1500);
    const QList<FlowStep> done = { step(FlowStep::Action::click, QStringLiteral("Boards")),
        step(FlowStep::Action::type, QStringLiteral("Title"), QStringLiteral("Launch")) };
    // Of the eight attempts only the last six reach the prompt, oldest first: "try 3" to "try 8".
    QStringList failed;
    for (int i = 1; i <= 8; ++i)
        failed.append(QStringLiteral("try %1").arg(i));

    // The final 1 limits the list to one control, so "Help" is missing although it is on the page.
    EXPECT_EQ(planPrompt(QStringLiteral("Add a card"), page, done, failed, 1),
        QStringLiteral("Today is Thursday, 5 March 2026.\n"
                       "Task: Add a card\n"
                       "App: Acme (https://trello.com/b/1)\n"
                       "A dialog is open on screen.\n"
                       "How this app works:\n"
                       "- Boards hold lists; \"Add a card\" is at the bottom of each list.\n"
                       "\nAlready done:\n"
                       "1. Click \"Boards\"\n"
                       "2. Type \"Launch\" into \"Title\"\n"
                       "\nWrite only the REMAINING steps, from the screen as it is now.\n"
                       "\nThese didn't work, so do something else: try 3; try 4; try 5; try 6; try 7; try 8\n"
                       "\nControls on screen:\n"
                       "[0] top bar \u00B7 button \u00B7 \"Save\"\n"
                       "\nText on screen:\n")
            + QStringLiteral("e\u0301").repeated(1400));
}

TEST_F(TutorialPrompts, PickPromptListsShownControlsByRank)
{
    PageState page = samplePage();
    page.hasDialog = true;
    // Passed in the reverse of the page's order, yet the prompt lists [0] before [1]. The order in
    // which pickControl ranks its candidates therefore doesn't show in the prompt.
    const QList<PageElement> shown = { page.elements.at(1), page.elements.at(0) };
    EXPECT_EQ(pickPrompt(step(FlowStep::Action::click, QStringLiteral("Save")), page, shown),
        QStringLiteral("Step: Click \"Save\"\n"
                       "A dialog is open.\n"
                       "\nControls:\n"
                       "[0] top bar \u00B7 button \u00B7 \"Save\"\n"
                       "[1] main \u00B7 link \u00B7 \"Help\" (below (scroll))"));
    // With no controls the heading stays, followed by its line break. A key is written without
    // quotes, unlike the label of a control to click.
    page.hasDialog = false;
    EXPECT_EQ(pickPrompt(step(FlowStep::Action::press, QStringLiteral("Enter")), page, {}),
        QStringLiteral("Step: Press Enter\n\nControls:\n"));
}

// Both inputs are longer than the limit and by different amounts, 1700 and 1600, so each has to be
// cut by itself to reach 1500.
TEST_F(TutorialPrompts, VerifyPromptCutsTaskAndTextAt1500)
{
    PageState page = samplePage();
    page.visibleText = QString(1600, QLatin1Char('t'));
    EXPECT_EQ(verifyPrompt(QString(1700, QLatin1Char('k')), page),
        QStringLiteral("Task: ") + QString(1500, QLatin1Char('k'))
            + QStringLiteral("\n\nFinal page: Acme (https://acme.test/app)\nText on screen:\n")
            + QString(1500, QLatin1Char('t')));
}

TEST(TutorialPromptRules, EnterAfterTyping)
{
    // The typed value is trimmed and looked up in the task without regard to case, and then
    // "enter" or "return" has to follow it closely. A blank value, or one that isn't in the task,
    // gives false. In the two long cases "Enter" ends exactly at the 40th character after "cats",
    // which counts, or begins only after it, which doesn't. The last case has nothing after its
    // second "cats", so the first occurrence must count as well.
    const struct {
        const char* value;
        const char* task;
        bool expected;
    } cases[] = {
        { "cats", "Search for Cats and press Enter", true },
        { "cats", "Search for cats (then click Go)", false },
        { "dogs", "Search for cats and press Enter", false },
        { " \tcats ", "Search for cats, hit RETURN", true },
        { "", "press Enter", false },
        { " ", "press Enter", false },
        // Inside longer words counts too.
        { "x", "type x, then re-entering", true },
        // Only the 40 characters right after the value are looked at.
        { "cats", "Search for cats and then wait for quite a long while, press Enter", false },
        { "cats", "Search for cats and then wait a long while, press Enter", true },
        { "cats", "cats and press Enter; cats", true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wantsEnterAfterTyping(QString::fromUtf8(c.value), QString::fromUtf8(c.task)), c.expected)
            << c.value << " / " << c.task;
    }
}
