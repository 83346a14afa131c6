#include "automation/TutorialPrompts.h"

#include "automation/ControlMatching.h"
#include "automation/SiteHints.h"
#include "core/Clock.h"
#include "core/UserCharacters.h"

#include <QLocale>

#include <algorithm>

namespace tavelo {

const QString& tutorialWriterSystemText()
{
    static const QString text = QStringList{
        QStringLiteral("You are an expert at using web apps, writing a precise step-by-step tutorial. You see a "
                       "screenshot of the app as it is now and the list of controls on screen. Write the steps to "
                       "do the task, starting from this screen."),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- Each step is ONE action on ONE control: \"click\" a button, link, tab, menu item, option "
                       "or checkbox; \"type\" text into a field; or \"press\" a key (Enter, Escape)."),
        QStringLiteral("- \"target\" is the control's visible label, exactly as written in the app (for example "
                       "\"Content\", \"Visibility\", \"Schedule\", \"Save\"). For a field, use its label or "
                       "placeholder."),
        QStringLiteral("- \"where\" is where the control is: \"left menu\", \"top bar\", \"right side\", \"dialog\" "
                       "or \"main\"."),
        QStringLiteral("- Controls marked \"below (scroll)\" exist further down the page; you can use them "
                       "directly."),
        QStringLiteral("- Don't click a tab or option that is already marked \"selected\"."),
        QStringLiteral("- Work with what already exists in the account (open the existing item from its list) "
                       "unless the task says to create, add or upload something new. Ignore suggestions on "
                       "screen that aren't part of the task."),
        QStringLiteral("- Filters, chips, sort and search controls above a list only change which items the list "
                       "shows; they never change an item. To change one item (its visibility, date, title, "
                       "status), open that item first: click its title, or its Edit or Details control in its "
                       "row."),
        QStringLiteral("- Only use controls from the list. If what you need isn't on this screen, plan the step "
                       "that leads to it (a menu, a tab, the item's page) and stop there; you'll see the next "
                       "screen and continue."),
        QStringLiteral("- If the account doesn't have what the task needs (for example there is no video to "
                       "schedule), plan up to that point and end. Never invent a control."),
        QStringLiteral("- Include steps that open menus or dialogs before using what's inside them. Only plan "
                       "steps you can reasonably expect; you'll see the screen again after each new page or "
                       "dialog and can adjust."),
        QStringLiteral("- To search or fill a form: click the field, type into it, then press Enter or click its "
                       "button. Never click a Search or Submit button before typing. If the instructions say "
                       "\"press Enter\", include a \"press\" step with target \"Enter\" right after that typing "
                       "step."),
        QStringLiteral("- If the person's notes list numbered steps, follow them in order, one step per "
                       "instruction, using their exact names and values."),
        QStringLiteral("- Use realistic sample values when typing. Never use real personal data or passwords."),
        QStringLiteral("- Never sign in, sign out, pay, buy, or delete anything."),
        QStringLiteral("- 2 to 14 steps. The last step finishes the task (for example clicking Save or Done)."),
        QStringLiteral("- \"say\" is what a friendly tutorial narrator says during that step: 5 to 16 words, "
                       "second person, plain and specific, like \"Open Content from the menu on the left.\" Vary "
                       "how the lines start."),
        QString(),
        QStringLiteral("Reply with ONLY this JSON:"),
        QStringLiteral("{\"title\": \"How to \u2026\", \"steps\": [{\"action\": \"click\", \"target\": \"\u2026\", "
                       "\"where\": \"\u2026\", \"text\": \"\", \"say\": \"\u2026\"}], \"outro\": \"One short "
                       "closing line, under 14 words.\"}"),
    }.join(QLatin1Char('\n'));
    return text;
}

const QString& pickSystemText()
{
    static const QString text = QStringLiteral(
        "You are using a web app to follow one step of a tutorial. Pick the control on screen that does this "
        "step. Look at the screenshot and the list. Reply with ONLY JSON: {\"id\": <number>} or {\"id\": -1} "
        "if "
        "the control isn't on screen yet.");
    return text;
}

const QString& verifySystemText()
{
    static const QString text = QStringLiteral(
        "You check whether a task in a web app was completed, by looking at the final screen. Reply with "
        "only "
        "\"yes\" if the screen clearly shows the finished result of the task, otherwise \"no\".");
    return text;
}

QString todayText()
{
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(Clock::shared().now().toLocalTime(), QStringLiteral("dddd, d MMMM yyyy"));
}

QString planPrompt(const QString& task, const PageState& page, const QList<FlowStep>& done,
    const QStringList& failed, int maxControls)
{
    QString prompt = QStringLiteral("Today is ") + todayText() + QStringLiteral(".\nTask: ") + task
        + QStringLiteral("\nApp: ") + page.title + QStringLiteral(" (") + page.url + QStringLiteral(")\n");
    if (page.hasDialog) prompt += QStringLiteral("A dialog is open on screen.\n");
    prompt += siteHints(page.url);
    if (!done.isEmpty()) {
        QStringList lines;
        for (qsizetype i = 0; i < done.size(); ++i) {
            lines.append(QString::number(i + 1) + QStringLiteral(". ") + done.at(i).describe());
        }
        prompt += QStringLiteral("\nAlready done:\n") + lines.join(QLatin1Char('\n'))
            + QStringLiteral("\n\nWrite only the REMAINING steps, from the screen as it is now.\n");
    }
    if (!failed.isEmpty()) {
        prompt += QStringLiteral("\nThese didn't work, so do something else: ")
            + failed.mid(std::max<qsizetype>(0, failed.size() - kPlanFailedTriesShown))
                  .join(QStringLiteral("; "))
            + QLatin1Char('\n');
    }
    prompt += QStringLiteral("\nControls on screen:\n") + controlList(page.elements, maxControls);
    prompt
        += QStringLiteral("\n\nText on screen:\n") + firstCharacters(page.visibleText, kPlanVisibleTextLimit);
    return prompt;
}

QString pickPrompt(const FlowStep& step, const PageState& page, const QList<PageElement>& shown)
{
    QString prompt = QStringLiteral("Step: ") + step.describe() + QLatin1Char('\n');
    if (page.hasDialog) prompt += QStringLiteral("A dialog is open.\n");
    prompt += QStringLiteral("\nControls:\n") + controlList(shown, kPickControlLimit);
    return prompt;
}

QString verifyPrompt(const QString& task, const PageState& page)
{
    return QStringLiteral("Task: ") + firstCharacters(task, kVerifyTextLimit)
        + QStringLiteral("\n\nFinal page: ") + page.title + QStringLiteral(" (") + page.url
        + QStringLiteral(")\nText on screen:\n") + firstCharacters(page.visibleText, kVerifyTextLimit);
}

bool wantsEnterAfterTyping(const QString& value, const QString& task)
{
    const QString typed = trimCharacters(value, QStringLiteral(" \t"));
    if (typed.isEmpty()) return false;
    const qsizetype at = task.indexOf(typed, 0, Qt::CaseInsensitive);
    if (at < 0) return false;
    const QString after = firstCharacters(task.mid(at + typed.size()), 40).toLower();
    return after.contains(QLatin1String("enter")) || after.contains(QLatin1String("return"));
}

} // namespace tavelo
