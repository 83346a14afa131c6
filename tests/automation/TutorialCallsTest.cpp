/*
 * Runs the planner calls behind tutorials and site tours against scripted replies, and checks what
 * each reply turns into: a plan, a control, a yes or no, a brief, tour stops or a tour line. The
 * fixture's scripted planner keeps the requests it gets, so a test can compare them with what the
 * prompt builders give. Each call also writes to a failure record, where a request that ended in
 * an error counts as a failure and a reply that makes no sense does not. QCoro::waitFor runs each
 * coroutine to its end before a test looks at the planner, record or log.
 */
#include "automation/TutorialCalls.h"
#include "automation/TourWriting.h"
#include "automation/TutorialPrompts.h"
#include "automation/TutorialTestSupport.h"

#include "core/Clock.h"
#include "support/ScriptedPlanner.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tavelo;
using tavelo::test::control;
using tavelo::test::ScopedDebugDir;
using tavelo::test::ScriptedPlanner;

namespace {

// The adjacent raw strings join into one JSON object with a title and a single step.
// PlanningAsksAgainAfterProse checks that title and the step count, so a change here has to be
// made there too.
const QString validPlan = QStringLiteral(
    R"({"title": "How to save", "steps": [{"action": "click", "target": "Save", "where": "top bar",)"
    R"( "say": "Click Save at the top."}], "outro": "Saved."})");

// Without a whereHint no control earns points for its region; the scores worked out in the tests
// below add 10 only where the hint is given and the control's place agrees with it.
FlowStep click(const QString& target, const QString& whereHint = {})
{
    return FlowStep { FlowStep::Action::click, target, whereHint, {}, {} };
}

// Fixes the title, address, text and screenshot, so that pages differ only in their controls and
// in whether a dialog is open. The dialog flag changes scores as well as prompts: a control inside
// an open dialog gets 15 points more.
PageState pageOf(QList<PageElement> elements, bool dialog = false)
{
    PageState page;
    page.title = QStringLiteral("Acme");
    page.url = QStringLiteral("https://acme.test/app");
    page.elements = std::move(elements);
    page.visibleText = QStringLiteral("Welcome");
    // The length is counted by hand: two bytes and the five characters of " jpeg" make 7. The
    // space also ends the second hex escape.
    page.screenshotJPEG = QByteArray("\xFF\xD8 jpeg", 7);
    page.hasDialog = dialog;
    return page;
}

PageElement button(
    qint64 id, const QString& label, const QString& extra = {}, std::optional<QString> where = {})
{
    return control(id, QStringLiteral("button"), label, extra, std::move(where));
}

// Reduces the chosen control to its id, so that expectations can be plain numbers. No control
// stays an empty optional and can't be mistaken for id 0.
std::optional<qint64> idOf(const std::optional<PageElement>& element)
{
    return element ? std::optional<qint64>(element->id) : std::nullopt;
}

// GoogleTest builds a new fixture for each test, so the planner's calls, the log and the record
// start empty. Within one test they add up over several picks, and the expected counts are totals
// up to that point.
class TutorialCalls : public ::testing::Test {
protected:
    // Hands the answers to the shared planner, then runs pickControl to its end. Tests that expect
    // no request pass an empty list and check the planner's calls, since the returned id alone
    // doesn't show whether the planner was asked.
    std::optional<qint64> pick(const FlowStep& step, const PageState& page,
        QList<ScriptedPlanner::Answer> answers, QSet<qint64> rejected = {})
    {
        planner.answerInOrder(std::move(answers));
        return idOf(QCoro::waitFor(pickControl(step, page, planner, rejected, record)));
    }

    // Has to stay above scopedClock, which is built from it and is destroyed first. The fixed time
    // gives the request and the expected plan prompt the same date line, even when the tests run
    // around midnight.
    VirtualClock clock { QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC) };
    ScopedClock scopedClock { clock };
    ScopedDebugDir debug;
    ScriptedPlanner planner;
    PlannerFailures record;
};

} // namespace

TEST_F(TutorialCalls, PlanningStopsAfterTwoFailedRequests)
{
    const PlannerError error
        = PlannerError::http(QStringLiteral("Claude"), 529, QStringLiteral("Overloaded"));
    // A fallback answers however many requests come, so the count of two below is planning's own
    // limit and not the end of a script.
    planner.setFallback(PlannerFailure(error));
    const PageState page = pageOf({ button(0, QStringLiteral("Save")) });

    EXPECT_FALSE(QCoro::waitFor(planSteps(planner, QStringLiteral("Save it"), page, {}, {}, record)));

    ASSERT_EQ(planner.calls().size(), 2);
    for (const ScriptedPlanner::Call& call : planner.calls()) {
        EXPECT_EQ(call.system, tutorialWriterSystemText());
        // The last argument caps the controls listed. Both requests carry the same prompt: a
        // failed request adds nothing to the second one.
        EXPECT_EQ(call.user, planPrompt(QStringLiteral("Save it"), page, {}, {}, 130));
        EXPECT_EQ(call.screenshot, page.screenshotJPEG);
        EXPECT_EQ(call.maxTokens, 1200);
    }
    // The search text starts at the closing bracket, so what the log writes before it doesn't
    // matter, and it includes the blank line that ends an entry. Both failures are logged, not
    // just the last.
    EXPECT_EQ(
        debug.log().count(QStringLiteral("] plan error: ") + PlannerFailure(error).logText() + "\n\n"), 2);
    EXPECT_EQ(record.requests, 2);
    EXPECT_EQ(record.failures, 2);
    EXPECT_TRUE(record.allFailed());
    EXPECT_EQ(record.lastError, PlannerFailure(error));
}

TEST_F(TutorialCalls, PlanningIsNotAskedAgainAfterAFailureTheSameRequestCantMend)
{
    const PageState page = pageOf({ button(0, QStringLiteral("Save")) });
    // One request means the failure ends planning at once; two means planning tries again and then
    // gives up. Status codes alone don't split by hundreds: 401, 403 and 404 end it, while 408 and
    // 429 are worth a second try, like 503.
    const struct {
        PlannerFailure failure;
        int requests;
    } cases[] = {
        { PlannerError::http(QStringLiteral("The API"), 401, QStringLiteral("bad key")), 1 },
        { PlannerError::http(QStringLiteral("Claude"), 403, QStringLiteral("forbidden")), 1 },
        { PlannerError::http(QStringLiteral("The API"), 404, QStringLiteral("no such model")), 1 },
        { PlannerError::refused(), 1 },
        { PlannerError::unavailable(QStringLiteral("Choose an Ollama model first.")), 1 },
        { PlannerError::tooLargeResponse(QStringLiteral("The answer was larger than 8 MB.")), 1 },
        { PlannerError::http(QStringLiteral("The API"), 429, QStringLiteral("slow down")), 2 },
        { PlannerError::http(QStringLiteral("The API"), 408, QStringLiteral("too slow")), 2 },
        { PlannerError::http(QStringLiteral("The API"), 503, QStringLiteral("busy")), 2 },
        { PlannerError::badResponse(QStringLiteral("{}")), 2 },
        { TransportError(QStringLiteral("Connection refused")), 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.logText().toStdString());
        // A new planner and record for each case, because the counts would otherwise add up over
        // the table.
        ScriptedPlanner failing;
        failing.setFallback(c.failure);
        PlannerFailures failures;
        EXPECT_FALSE(QCoro::waitFor(planSteps(failing, QStringLiteral("Save it"), page, {}, {}, failures)));
        EXPECT_EQ(failing.calls().size(), c.requests);
        EXPECT_EQ(failures.lastError, c.failure);
        EXPECT_TRUE(failures.allFailed());
    }
}

// Which failures every later request of a run meets too, whatever it asks, so that a run stops
// asking: not those of one request's content or of a busy service.
TEST(PlannerFailureTest, FailuresThatEveryLaterRequestMeets)
{
    // Not the same split as in the planning test above. A refusal ends planning after one request,
    // yet it is not lasting, because another request with other content may be answered. A planner
    // that is unavailable is both: not asked again, and lasting.
    const struct {
        PlannerFailure failure;
        bool lasting;
    } cases[] = {
        { PlannerError::http(QStringLiteral("The API"), 401, QStringLiteral("bad key")), true },
        { PlannerError::http(QStringLiteral("Claude"), 403, QStringLiteral("forbidden")), true },
        { PlannerError::http(QStringLiteral("The API"), 404, QStringLiteral("no such model")), true },
        { PlannerError::unavailable(QStringLiteral("Add your Claude API key first.")), true },
        { PlannerError::tooLargeResponse(QStringLiteral("The answer was larger than 8 MB.")), true },
        { PlannerError::http(QStringLiteral("The API"), 400, QStringLiteral("prompt too long")), false },
        { PlannerError::http(QStringLiteral("The API"), 429, QStringLiteral("slow down")), false },
        { PlannerError::http(QStringLiteral("The API"), 503, QStringLiteral("busy")), false },
        { PlannerError::refused(), false },
        { PlannerError::badResponse(QStringLiteral("{}")), false },
        { TransportError(QStringLiteral("Connection refused")), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.logText().toStdString());
        EXPECT_EQ(c.failure.laterRequestsFailToo(), c.lasting);
    }
}

// Prose is a reply that arrived but holds no plan, so planning asks once more without counting a
// failure.
TEST_F(TutorialCalls, PlanningAsksAgainAfterProse)
{
    planner.answerInOrder({ QStringLiteral("I would click Save."), validPlan });
    const PageState page = pageOf({ button(0, QStringLiteral("Save")) });
    const QList<FlowStep> done = { click(QStringLiteral("Menu")) };
    const QStringList failed = { QStringLiteral("Click \"Publish\" did nothing") };

    const std::optional<TutorialPlan> plan
        = QCoro::waitFor(planSteps(planner, QStringLiteral("Save it"), page, done, failed, record));

    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->title, QStringLiteral("How to save"));
    EXPECT_EQ(plan->steps.size(), 1);
    ASSERT_EQ(planner.calls().size(), 2);
    // The second request repeats the first in full, with the steps done and the failed attempts.
    // Leaving them out would let the new plan start over or repeat what didn't work.
    EXPECT_EQ(planner.calls().at(1).user, planPrompt(QStringLiteral("Save it"), page, done, failed, 130));
    EXPECT_EQ(debug.log().count(QStringLiteral("] plan reply:\n")), 2);
    EXPECT_TRUE(debug.log().contains(QStringLiteral("] plan reply:\nI would click Save.\n\n")));
    // Two requests, no failures, no last error: both replies count as requests, whether or not
    // they could be used.
    EXPECT_EQ(record, (PlannerFailures { 2, 0, std::nullopt }));
}

TEST_F(TutorialCalls, PlanningTakesAGoodFirstAnswer)
{
    planner.answerInOrder({ validPlan });
    EXPECT_TRUE(QCoro::waitFor(planSteps(planner, QStringLiteral("t"), pageOf({}), {}, {}, record)));
    EXPECT_EQ(planner.calls().size(), 1);
}

// An exact label scores 100 and a label that only starts with the target 85. A lead of 15 is
// enough to decide without the planner; the next test shows that a lead of 10 is not.
TEST_F(TutorialCalls, ClearWinnerNeedsNoRequest)
{
    // 100 against 85.
    const PageState page
        = pageOf({ button(0, QStringLiteral("Save")), button(1, QStringLiteral("Save draft")) });
    EXPECT_EQ(pick(click(QStringLiteral("Save")), page, {}), 0);
    EXPECT_TRUE(planner.calls().isEmpty());
    EXPECT_EQ(record.requests, 0);
}

TEST_F(TutorialCalls, CloseRunnerUpLeadsToARequest)
{
    // 100 against 90 (a search field clicked for "Search").
    const PageState page = pageOf({ button(0, QStringLiteral("Search")),
        control(1, QStringLiteral("input:search"), QStringLiteral("Search")) });
    const FlowStep step = click(QStringLiteral("Search"));
    // The answer names the control with the lower score, and it wins: once the planner is asked, a
    // usable answer goes before the ranking.
    EXPECT_EQ(pick(step, page, { QStringLiteral("{\"id\": 1}") }), 1);

    ASSERT_EQ(planner.calls().size(), 1);
    const ScriptedPlanner::Call& call = planner.calls().first();
    EXPECT_EQ(call.system, pickSystemText());
    EXPECT_EQ(call.user, pickPrompt(step, page, page.elements));
    EXPECT_EQ(call.screenshot, page.screenshotJPEG);
    EXPECT_EQ(call.maxTokens, 30);
    EXPECT_TRUE(debug.log().contains(QStringLiteral("] pick for Click \"Search\": {\"id\": 1}\n\n")));
}

TEST_F(TutorialCalls, SingleCandidateAt82IsTakenAt81Asked)
{
    // 72 (whole word) + 10 (region) = 82; the other control is ruled out.
    const PageState at82 = pageOf({ button(0, QStringLiteral("A new"), {}, QStringLiteral("top bar")),
        button(1, QStringLiteral("new")) });
    // Control 1 matches the target exactly and would score highest, so it is passed as rejected.
    // That leaves control 0 as the single candidate, and 82 is just enough to take it unasked.
    EXPECT_EQ(pick(click(QStringLiteral("new"), QStringLiteral("top bar")), at82, {}, { 1 }), 0);
    EXPECT_TRUE(planner.calls().isEmpty());

    // 85 (label starts with it) − 4 (off screen) = 81.
    const PageState at81
        = pageOf({ button(0, QStringLiteral("New issue"), QStringLiteral("below (scroll)")) });
    EXPECT_EQ(pick(click(QStringLiteral("new")), at81, { QStringLiteral("{\"id\": 0}") }), 0);
    // The pick at 82 made no request, so this one call belongs to the pick at 81.
    EXPECT_EQ(planner.calls().size(), 1);
}

// No label has anything to do with "Save", so there is no strong candidate and the list is filled
// from the page in order, cut at 40 of the 45 controls. The reply has no number in it and nothing
// scores high enough to fall back on, so the pick ends empty.
TEST_F(TutorialCalls, WeakCandidatesAreListedUpToForty)
{
    QList<PageElement> elements;
    for (int id = 0; id < 45; ++id)
        elements.append(button(id, QStringLiteral("Item %1").arg(id)));
    const PageState page = pageOf(elements);
    const FlowStep step = click(QStringLiteral("Save"));
    EXPECT_EQ(pick(step, page, { QStringLiteral("no idea") }), std::nullopt);
    ASSERT_EQ(planner.calls().size(), 1);
    EXPECT_EQ(planner.calls().first().user, pickPrompt(step, page, elements.mid(0, 40)));
    // Three line breaks come from the step line, the blank line and the "Controls:" heading, and
    // 39 more stand between the 40 controls: 42.
    EXPECT_EQ(planner.calls().first().user.count(QLatin1Char('\n')), 42);
}

// The twenty "Save" labels all start with the target and score the same, while "Other" doesn't
// match. As strong candidates exist, the weak one is not used to fill up the list.
TEST_F(TutorialCalls, StrongCandidatesShownAreTheBestEighteenAboveFive)
{
    QList<PageElement> elements;
    for (int id = 0; id < 20; ++id)
        elements.append(button(id, QStringLiteral("Save %1").arg(id)));
    elements.append(button(20, QStringLiteral("Other")));
    const PageState page = pageOf(elements);
    const FlowStep step = click(QStringLiteral("Save"));
    // Id 19 was not shown (only the first 18 of the equal scores were), but it is on the page and
    // shares the target's word.
    EXPECT_EQ(pick(step, page, { QStringLiteral("{\"id\": 19}") }), 19);
    EXPECT_EQ(planner.calls().first().user, pickPrompt(step, page, elements.mid(0, 18)));
}

TEST_F(TutorialCalls, FallbackTakesTheBestAtNinetyOrMore)
{
    // 85 + 10 (region) = 95 against 85: asked, and -1 falls back to the best.
    const PageState page95 = pageOf({ button(0, QStringLiteral("Save copy")),
        button(1, QStringLiteral("Save draft"), {}, QStringLiteral("top bar")),
        button(2, QStringLiteral("Cancel")) });
    const FlowStep save = click(QStringLiteral("Save"), QStringLiteral("top bar"));
    EXPECT_EQ(pick(save, page95, { QStringLiteral("{\"id\": -1}") }), 1);
    // An id that is not on the page, a rejected id, an id too large and no number all fall back.
    EXPECT_EQ(pick(save, page95, { QStringLiteral("{\"id\": 7}") }), 1);
    // Control 2 is on the page, but a rejected id is treated like one that isn't there, so the
    // planner can't bring back a control that was ruled out.
    EXPECT_EQ(pick(save, page95, { QStringLiteral("{\"id\": 2}") }, { 2 }), 1);
    // Twenty digits don't fit into a qint64, whose largest value has nineteen. The number must not
    // wrap round to some valid id.
    EXPECT_EQ(pick(save, page95, { QStringLiteral("{\"id\": 99999999999999999999}") }), 1);
    EXPECT_EQ(
        pick(save, page95, { PlannerFailure(TransportError(QStringLiteral("Connection refused"))) }), 1);
    // Five picks make five requests, so a pick whose request failed is not asked again, unlike a
    // plan. Only the connection error counts as a failure; the four unusable answers don't, and
    // that keeps allFailed false.
    EXPECT_EQ(record.requests, 5);
    EXPECT_EQ(record.failures, 1);
    EXPECT_FALSE(record.allFailed());

    // 72 − 8 (long label) + 15 (in the open dialog) + 10 (region) = 89, twice: nothing.
    const PageState page89
        = pageOf({ button(0, QStringLiteral("Make new one"), {}, QStringLiteral("dialog")),
                     button(1, QStringLiteral("Make new two"), {}, QStringLiteral("dialog")) },
            true);
    // With two equal scores there is no clear winner, so the planner is asked; after its -1 the
    // best score is one short of the 90 that the fallback needs.
    EXPECT_EQ(pick(click(QStringLiteral("new"), QStringLiteral("dialog")), page89,
                  { QStringLiteral("{\"id\": -1}") }),
        std::nullopt);
}

// The answer is searched for a number and not parsed as JSON, so the 1 in the prose goes before
// the 0 in the object. Both controls score 85, too low for the fallback, so the 1 can only come
// from the answer.
TEST_F(TutorialCalls, TheFirstIntegerOfTheAnswerWins)
{
    const PageState page
        = pageOf({ button(0, QStringLiteral("Save copy")), button(1, QStringLiteral("Save draft")) });
    EXPECT_EQ(pick(click(QStringLiteral("Save")), page, { QStringLiteral("Control 1, not {\"id\": 0}") }), 1);
}

// Unlike an id that isn't on the page, an id of a real control that shares no word with the target
// ends the pick with nothing. The log names the refused control, which the empty result doesn't
// show.
TEST_F(TutorialCalls, UnrelatedPickIsRefusedWithoutFallback)
{
    const PageState page
        = pageOf({ button(0, QStringLiteral("Cancel")), button(1, QStringLiteral("Schedule")) });
    EXPECT_EQ(
        pick(click(QStringLiteral("Schedule post")), page, { QStringLiteral("{\"id\": 0}") }), std::nullopt);
    EXPECT_TRUE(debug.log().contains(
        QStringLiteral("] rejected pick [0] \"Cancel\" for Click \"Schedule post\"\n\n")));

    // "Go" has no word longer than two letters, so any pick stands.
    const PageState goPage
        = pageOf({ button(0, QStringLiteral("Cancel")), button(1, QStringLiteral("Gone")) });
    EXPECT_EQ(pick(click(QStringLiteral("Go")), goPage, { QStringLiteral("{\"id\": 0}") }), 0);
}

// Candidates are gathered before the planner is asked. A page whose only control is rejected and a
// page without controls both end there, without a request.
TEST_F(TutorialCalls, NoCandidateNoRequest)
{
    const PageState page = pageOf({ button(0, QStringLiteral("Save")) });
    EXPECT_EQ(pick(click(QStringLiteral("Save")), page, {}, { 0 }), std::nullopt);
    EXPECT_EQ(pick(click(QStringLiteral("Save")), pageOf({}), {}), std::nullopt);
    EXPECT_TRUE(planner.calls().isEmpty());
}

TEST_F(TutorialCalls, VerifyLooksForYesAnywhere)
{
    // The reply is searched for "yes" in either case, even inside a word, which is why "eyes"
    // counts. An empty reply and a failed request both read as not done.
    const struct {
        ScriptedPlanner::Answer answer;
        bool done;
    } cases[] = {
        { QStringLiteral("Yes, the task is complete."), true },
        { QStringLiteral("yes"), true },
        { QStringLiteral("eyes"), true },
        { QStringLiteral("No."), false },
        { QString(), false },
        { PlannerFailure(PlannerError::refused()), false },
    };
    PageState page = pageOf({});
    // Longer than the 1500 characters the verify prompt keeps, so the expected text below includes
    // the cut.
    page.visibleText = QString(1600, QLatin1Char('v'));
    for (const auto& c : cases) {
        planner.answerInOrder({ c.answer });
        EXPECT_EQ(QCoro::waitFor(verifyTaskDone(planner, QStringLiteral("Finish it"), page, record)), c.done);
    }
    // One request for each of the six cases: neither an empty reply nor a refusal is asked again.
    ASSERT_EQ(planner.calls().size(), 6);
    const ScriptedPlanner::Call& call = planner.calls().first();
    EXPECT_EQ(call.system, verifySystemText());
    EXPECT_EQ(call.user, verifyPrompt(QStringLiteral("Finish it"), page));
    EXPECT_EQ(call.screenshot, page.screenshotJPEG);
    EXPECT_EQ(call.maxTokens, 5);
    EXPECT_TRUE(debug.log().contains(QStringLiteral("] verify: eyes\n\n")));
    // The last two cases are the empty reply and the refusal; after both, the log still ends in an
    // entry with nothing behind the colon.
    EXPECT_TRUE(debug.log().endsWith(QStringLiteral("] verify: \n\n")));
}

// Every prompt call against one planner: the values the calls give, and the record beside them.
struct AllCallsOutcome {
    bool planned;
    std::optional<qint64> picked;
    bool verified;
    QString brief;
    QStringList stops;
    QString line;
};

// Takes the planner by its base class, so that the scripted and the throwing planner go through
// the same six calls in the same order. They share one record, whose totals the tests then check.
AllCallsOutcome runEveryCall(DemoPlanner& planner, PlannerFailures& record)
{
    SiteScan site;
    site.url = QStringLiteral("https://acme.test/");
    for (const char* title : { "Hero", "Features", "Pricing" }) {
        SiteSection section;
        section.title = QString::fromUtf8(title);
        section.text = QString(400, QLatin1Char('x'));
        site.sections.append(section);
    }
    // Places the sections at 0, 900 and 1800, in the order of their titles.
    for (int i = 0; i < 3; ++i)
        site.sections[i].top = i * 900;
    // Two close candidates (95 and 85), so picking asks.
    const PageState page = pageOf({ button(0, QStringLiteral("Save copy")),
        button(1, QStringLiteral("Save draft"), {}, QStringLiteral("top bar")) });

    AllCallsOutcome outcome;
    outcome.planned
        = QCoro::waitFor(planSteps(planner, QStringLiteral("Save"), page, {}, {}, record)).has_value();
    outcome.picked = idOf(QCoro::waitFor(
        pickControl(click(QStringLiteral("Save"), QStringLiteral("top bar")), page, planner, {}, record)));
    outcome.verified = QCoro::waitFor(verifyTaskDone(planner, QStringLiteral("Save"), page, record));
    outcome.brief = QCoro::waitFor(writeBrief(planner, { site }, {}, record));
    // Asks for three stops from a site with three sections, so a choice made without the planner
    // can return them all.
    for (const TourCandidate& stop : QCoro::waitFor(pickTourSections(planner, { site }, {}, {}, 3, record))) {
        outcome.stops.append(stop.section.title);
    }
    outcome.line = QCoro::waitFor(
        writeTourLine(planner, TourLineKind::opening, QStringLiteral("Acme"), std::nullopt, {}, {}, record));
    return outcome;
}

TEST_F(TutorialCalls, PlannerFailingEveryRequestIsRecorded)
{
    const PlannerError error = PlannerError::unavailable(QStringLiteral("Add your Claude API key first."));
    planner.setFallback(PlannerFailure(error));
    const AllCallsOutcome outcome = runEveryCall(planner, record);

    EXPECT_FALSE(outcome.planned);
    // The pick survives a failing planner because control 1 scores 95, above the 90 needed to fall
    // back.
    EXPECT_EQ(outcome.picked, 1);
    EXPECT_FALSE(outcome.verified);
    EXPECT_EQ(outcome.brief, QString());
    // Stops don't depend on the planner either: without a usable answer the sections come back in
    // page order. The brief and the line have no such substitute and stay empty.
    EXPECT_EQ(outcome.stops,
        (QStringList { QStringLiteral("Hero"), QStringLiteral("Features"), QStringLiteral("Pricing") }));
    EXPECT_EQ(outcome.line, QString());

    // plan 1, pick 1, verify 1, brief 1, stops 1, line 1: a missing key is not asked for twice.
    EXPECT_EQ(record.requests, 6);
    EXPECT_EQ(record.failures, 6);
    EXPECT_TRUE(record.allFailed());
    ASSERT_TRUE(record.lastError);
    EXPECT_EQ(record.lastError->message(), QStringLiteral("Add your Claude API key first."));
    // The record holds the error by value of its kind, and raise() throws it again as that type,
    // so a caller can catch PlannerError later on.
    EXPECT_THROW(record.lastError->raise(), PlannerError);
}

namespace {

// A planner whose every call ends with an exception that is neither a planner nor a transport error.
class ThrowingPlanner final : public DemoPlanner {
public:
    using DemoPlanner::complete;
    QCoro::Task<QString> complete(QString, QString, std::optional<QByteArray>, int) override
    {
        throw std::runtime_error("unexpected end of the reply");
        // Never reached, but needed: a co_return makes the function a coroutine, so the exception
        // is kept in the task and comes out where the task is awaited. Without it the throw would
        // leave the call itself.
        co_return QString();
    }
    int textBudget() const override { return 5000; }
};

} // namespace

TEST_F(TutorialCalls, AnyOtherExceptionOfThePlannerIsRecordedWithItsMessage)
{
    ThrowingPlanner throwing;
    const AllCallsOutcome outcome = runEveryCall(throwing, record);

    EXPECT_FALSE(outcome.planned);
    EXPECT_FALSE(outcome.verified);
    EXPECT_EQ(outcome.line, QString());
    // Recorded as an unavailable planner, which is not asked twice.
    EXPECT_EQ(record.requests, 6);
    EXPECT_TRUE(record.allFailed());
    ASSERT_TRUE(record.lastError);
    // The exception doesn't pass through waitFor into the test; its what() text becomes the
    // message of the recorded error.
    EXPECT_EQ(record.lastError->message(), QStringLiteral("unexpected end of the reply"));
}

TEST_F(TutorialCalls, PlannerAnsweringProseGivesTheSameValuesWithoutFailures)
{
    planner.setFallback(QStringLiteral("Sure!"));
    const AllCallsOutcome outcome = runEveryCall(planner, record);

    EXPECT_FALSE(outcome.planned);
    EXPECT_EQ(outcome.picked, 1);
    EXPECT_FALSE(outcome.verified);
    // A brief is free text, so the prose itself is taken as the brief, while the other calls find
    // nothing usable in it.
    EXPECT_EQ(outcome.brief, QStringLiteral("Sure!"));
    EXPECT_EQ(outcome.stops,
        (QStringList { QStringLiteral("Hero"), QStringLiteral("Features"), QStringLiteral("Pricing") }));
    EXPECT_EQ(outcome.line, QString());

    // Two more than with a planner that is unavailable: planning asks again after prose, and so
    // does one of the last three calls.
    EXPECT_EQ(record.requests, 8);
    EXPECT_EQ(record.failures, 0);
    EXPECT_FALSE(record.allFailed());
    EXPECT_FALSE(record.lastError);
}
