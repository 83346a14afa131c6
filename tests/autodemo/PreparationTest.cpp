/*
 * Follows an auto demo run from its start to the moment a take begins: choosing between a task and
 * a tour, loading the local model, reading the start page and the extra pages, and writing the
 * brief. Each test sets up a RunnerRig of fakes, configures it before the run, and then looks at
 * what the fakes were asked for and what the runner logged. Log lines and statuses are checked
 * separately, because some texts appear in only one of them. Times come from the rig's clock,
 * which is why they can be compared exactly.
 */
#include "RunnerFakes.h"
#include "automation/TourWriting.h"
#include "automation/TutorialPrompts.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

// Keeps only the text of each log line, in the order they were logged, so tests can compare whole
// lists.
QStringList plainTexts(const AutoDemoRunner& runner)
{
    QStringList result;
    for (const AutoDemoLogLine& line : runner.logLines()) {
        result.append(line.text);
    }
    return result;
}

TEST(PreparationTest, TheGoalOrNumberedNotesMakeATaskRun)
{
    struct Case {
        QString goal;
        QString context;
        bool taskRun;
    };
    // With an empty goal the notes decide. A line that starts with a number and a bracket or full
    // stop, or with "Step" and a number, counts even when it is indented; "step3" without the
    // space and a number inside a sentence do not.
    const std::vector<Case> cases {
        { "", "Intro text\n  1) Open the settings", true },
        { "", "Step 3 add a user", true },
        { "", "step3 add a user", false },
        { "", "2. Export", true },
        { "", "Our product has 3 plans.", false },
        { "", "", false },
        // The goal decides alone: the notes' numbers are not looked at.
        { "Show the pricing", "1) Open the settings", false },
        { "Create an invoice", "", true },
    };
    for (const Case& c : cases) {
        AutoDemoRequest request;
        request.goal = c.goal;
        request.context = c.context;
        EXPECT_EQ(isTaskRun(request), c.taskRun) << c.goal.toStdString() << " / " << c.context.toStdString();
    }
}

TEST(PreparationTest, ATaskRunReloadsTheStartPageAndReadsNoMore)
{
    RunnerRig rig;
    auto runner = rig.makeRunner();
    std::optional<double> takeStart;
    // Notes the time at which the take starts and returns a minimal take, so the run can go on to
    // its end.
    rig.takes->task = [&](AutoDemoRunner&, TakeInputs inputs) -> QCoro::Task<AutoDemoTake> {
        takeStart = Clock::shared().elapsed();
        co_return RunnerRig::smallTake(inputs.folder);
    };
    const auto outcome = rig.run(*runner, rig.request("Create an invoice"));
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();

    // The goal alone is enough to choose the task take, and it is called once.
    EXPECT_EQ(rig.takes->calls, QStringList({ "task" }));
    // No brief is written for a task, so nothing says one is.
    EXPECT_EQ(plainTexts(*runner),
        QStringList({ "Reading acme.test…", "Putting the video together…", "Done. Opening your demo." }));
    EXPECT_TRUE(rig.planner->calls().isEmpty()); // no brief
    const auto browser = rig.browsers->last();
    // The same address twice: once to read the page and once more to give the take a freshly
    // loaded one.
    EXPECT_EQ(browser->loads, QList<QUrl>({ QUrl("https://acme.test/"), QUrl("https://acme.test/") }));
    // Load (0.1 s), settle 1.2 s, reload (0.1 s), settle 0.9 s.
    ASSERT_TRUE(takeStart);
    EXPECT_NEAR(*takeStart, 2.3, 1e-9);
    // A task gets the scan of the start page only, because extra pages are read for tours.
    EXPECT_TRUE(rig.takes->inputs->pages.size() == 1);
    EXPECT_TRUE(rig.takes->inputs->brief.isEmpty());
}

TEST(PreparationTest, AStartPageWithoutSectionsGivesATaskTake)
{
    RunnerRig rig;
    // The scan succeeds but holds no sections, so there is nothing to show on a tour. The request
    // has no goal and would otherwise become one.
    rig.browsers->configure = [](FakeRunBrowser& browser) {
        browser.scans.insert(
            "https://acme.test/", SiteScan { "https://acme.test/", "Acme", {}, 800, {}, {} });
    };
    auto runner = rig.makeRunner();
    ASSERT_TRUE(rig.run(*runner, rig.request()).value);
    EXPECT_EQ(rig.takes->calls, QStringList({ "task" }));
    EXPECT_TRUE(plainTexts(*runner).contains("Working out what the product is…"));
    // The page was scanned, so the planner still wrote a brief.
    EXPECT_EQ(rig.planner->calls().size(), 1);
}

// A goal in which no step can be found still gives a tour, and the run says why there are no steps.
TEST(PreparationTest, AGoalThatRunsAsATourIsSaidToAskForNoSteps)
{
    const QString note = "This goal asks for no steps, so Tavelo made a tour of the site.";
    struct Case {
        QString goal;
        QString take;
        bool noted;
    };
    // A goal of spaces counts as no goal, so the user is not told that it asks for no steps. The
    // last case does contain a step and becomes a task without the note.
    const std::vector<Case> cases {
        { "A quick look at the product", "tour", true },
        { "", "tour", false },
        { "  ", "tour", false },
        { "Delete the company account", "task", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goal.toStdString());
        RunnerRig rig;
        auto runner = rig.makeRunner();
        // Collects each status as it is set, since the runner itself only gives the current one.
        QStringList statuses;
        QObject::connect(
            runner.get(), &AutoDemoRunner::statusChanged, [&] { statuses.append(runner->status()); });
        ASSERT_TRUE(rig.run(*runner, rig.request(c.goal)).value);
        EXPECT_EQ(rig.takes->calls, QStringList({ c.take }));
        EXPECT_EQ(plainTexts(*runner).contains(note), c.noted);
        // The note must be shown as a status as well as logged, so both lists are checked for it.
        EXPECT_EQ(statuses.contains(note), c.noted);
    }
}

// A start page that does not load stops the run at once: nothing is asked of the AI, no folder
// is made and no take starts.
TEST(PreparationTest, AStartPageThatDoesNotLoadStopsTheRun)
{
    // Goes through a run with a goal and one without, because both have to open the start page
    // first.
    for (const QString& goal : { QStringLiteral("Create an invoice"), QString() }) {
        SCOPED_TRACE(goal.toStdString());
        RunnerRig rig;
        rig.browsers->configure = [](FakeRunBrowser& browser) {
            browser.failures.insert("https://acme.test/", "Connection refused");
        };
        auto runner = rig.makeRunner();
        const auto outcome = rig.run(*runner, rig.request(goal));
        ASSERT_TRUE(outcome.error);
        // The message names the address and ends the browser's own reason with a full stop.
        EXPECT_EQ(errorMessage(outcome.error), "Couldn't open https://acme.test/: Connection refused.");
        EXPECT_TRUE(rig.planner->calls().isEmpty());
        EXPECT_TRUE(rig.takes->calls.isEmpty());
        EXPECT_TRUE(rig.projectFolders().isEmpty());
        // A single load: the page is not tried a second time.
        EXPECT_EQ(rig.browsers->last()->loads.size(), 1);
        EXPECT_FALSE(runner->isRunning());
    }
}

// The extra pages of a tour: at most two, named by label or path, and only http(s) pages of the
// origin the browser itself landed on; pages whose scan fails or has no section are left out.
TEST(PreparationTest, ExtraPagesComeOnlyFromTheStartOrigin)
{
    // One section is enough for an extra page to be kept, so the pages that are meant to succeed
    // share this one.
    const SiteSection section { "Plans", 0, 500, "plans", "Start free" };
    struct Case {
        const char* name;
        QUrl startRedirect; // where the start page lands; empty: where it was asked
        QList<SiteLink> links;
        QStringList readingLines;
        QList<QUrl> loaded; // after the start page
        int pages; // scans kept, start page included
    };
    // In the first case the link without a label is named by its path, and the third link is
    // dropped by the limit of two. An origin is scheme, host and port together, so port 8443 or
    // plain http is refused on the same host. In the last case both pages are loaded, but neither
    // adds to the count of 1.
    const std::vector<Case> cases {
        { "labels and paths", {},
            { { "", "https://acme.test/pricing" }, { "Features", "https://acme.test/features" },
                { "Product tour", "https://acme.test/tour" } },
            { "Reading /pricing…", "Reading Features…" },
            { QUrl("https://acme.test/pricing"), QUrl("https://acme.test/features") }, 3 },
        { "other origins and schemes", {},
            { { "Pricing", "https://evil.test/pricing" }, { "Features", "file:///etc/features" } }, {}, {},
            1 },
        { "another port or scheme is another origin", {},
            { { "Pricing", "https://acme.test:8443/pricing" }, { "Features", "http://acme.test/features" } },
            {}, {}, 1 },
        { "the browser's own address counts", QUrl("https://www.acme.test/"),
            { { "Pricing", "https://acme.test/pricing" }, { "Features", "https://www.acme.test/features" } },
            { "Reading Features…" }, { QUrl("https://www.acme.test/features") }, 2 },
        { "a page without sections", {},
            { { "Pricing", "https://acme.test/empty-pricing" }, { "Features", "https://acme.test/broken" } },
            { "Reading Pricing…", "Reading Features…" },
            { QUrl("https://acme.test/empty-pricing"), QUrl("https://acme.test/broken") }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerRig rig;
        rig.browsers->configure = [&](FakeRunBrowser& browser) {
            // The start page's scan is stored under the address where the browser lands, because
            // after a redirect that is the address it reads.
            const QString start
                = c.startRedirect.isEmpty() ? "https://acme.test/" : c.startRedirect.toString();
            if (!c.startRedirect.isEmpty()) browser.redirects.insert("https://acme.test/", c.startRedirect);
            SiteScan scan { start, "Acme", "", 2000, { SiteSection { "Hero", 0, 600, "", "Acme" } },
                c.links };
            browser.scans.insert(start, scan);
            // These scans exist in each case, also for links that must be refused. A missing page
            // is therefore the result of the rules and not of a failed scan.
            for (const char* page : { "https://acme.test/pricing", "https://acme.test/features",
                     "https://www.acme.test/features", "https://acme.test/tour" }) {
                browser.scans.insert(page, SiteScan { QString(page), "Page", "", 1200, { section }, {} });
            }
            // This page can be scanned but has no sections. "/broken" gets no scan at all, which
            // covers the failing kind.
            browser.scans.insert("https://acme.test/empty-pricing",
                SiteScan { "https://acme.test/empty-pricing", "Pricing", "", 1200, {}, {} });
        };
        auto runner = rig.makeRunner();
        ASSERT_TRUE(rig.run(*runner, rig.request()).value);

        QStringList reading;
        for (const QString& line : plainTexts(*runner)) {
            // The line about the start page is logged in each case and says nothing about the
            // extra pages, so it is left out.
            if (line.startsWith("Reading ") && line != "Reading acme.test…") reading.append(line);
        }
        EXPECT_EQ(reading, c.readingLines);
        // The first load is the start page. Comparing all the others shows that a refused link is
        // never opened.
        EXPECT_EQ(rig.browsers->last()->loads.mid(1), c.loaded);
        ASSERT_TRUE(rig.takes->inputs);
        EXPECT_EQ(rig.takes->inputs->pages.size(), c.pages);
        ASSERT_TRUE(rig.takes->inputs->origin);
        EXPECT_EQ(rig.takes->inputs->origin->host,
            c.startRedirect.isEmpty() ? QString("acme.test") : c.startRedirect.host());
    }
}

TEST(PreparationTest, TheBriefIsOneLineOfTheLog)
{
    RunnerRig rig;
    // The fallback answers a prompt that has no scripted answer, so the brief becomes this text
    // with its markup and line breaks.
    rig.planner->setFallback(QStringLiteral("**Acme** makes invoices.\n\nIt sends reminders.\nFor shops."));
    auto runner = rig.makeRunner();
    QStringList statuses;
    QObject::connect(
        runner.get(), &AutoDemoRunner::statusChanged, [&] { statuses.append(runner->status()); });
    ASSERT_TRUE(rig.run(*runner, rig.request()).value);
    const QStringList lines = plainTexts(*runner);
    // value(0) gives an empty text when no line matches, so a missing brief fails the comparison
    // instead of reading outside the list.
    const QString brief = lines.filter(QRegularExpression("^Brief: ")).value(0);
    // The asterisks are removed and each line break becomes " · ". The empty line in the answer is
    // two breaks, hence two dots in a row.
    EXPECT_EQ(brief, "Brief: Acme makes invoices. ·  · It sends reminders. · For shops.");
    // The take gets the brief with its line breaks; only the log squeezes it into one line.
    EXPECT_EQ(rig.takes->inputs->brief, "Acme makes invoices.\n\nIt sends reminders.\nFor shops.");
    // The brief line never became the status.
    EXPECT_FALSE(statuses.contains(brief));
    EXPECT_TRUE(statuses.contains("Working out what the product is…"));
}

// A brief is a help and not a condition: when the planner answers with nothing, the run still goes
// on to the tour.
TEST(PreparationTest, AnEmptyBriefWritesNoLine)
{
    RunnerRig rig;
    rig.planner->setFallback(QString());
    auto runner = rig.makeRunner();
    ASSERT_TRUE(rig.run(*runner, rig.request()).value);
    EXPECT_TRUE(plainTexts(*runner).filter("Brief").isEmpty());
    EXPECT_EQ(rig.takes->calls, QStringList({ "tour" }));
}

TEST(PreparationTest, TheLocalModelLoadsWithItsProgressInTheStatus)
{
    RunnerRig rig;
    rig.localModel->loadSeconds = 3;
    int reads = 0;
    // The first two reads have no progress to report. From the third on the text grows with the
    // count, so read 3 gives 30% and each status can be traced to one read.
    rig.localModel->progress = [&reads]() -> std::optional<QString> {
        ++reads;
        if (reads < 3) return std::nullopt;
        return QString("%1% · 1 GB of 2 GB").arg(reads * 10);
    };
    auto runner = rig.makeRunner();
    QStringList statuses;
    QObject::connect(
        runner.get(), &AutoDemoRunner::statusChanged, [&] { statuses.append(runner->status()); });
    AutoDemoRequest request = rig.request();
    request.provider = AIProvider::local;
    ASSERT_TRUE(rig.run(*runner, request).value);

    // Checked at once, then every 0.5 s while the model loads: 0, 0.5, … 2.5 s, six looks.
    EXPECT_EQ(statuses.mid(0, 5),
        QStringList({ "Downloading Qwen3.5 4B…", "Downloading Qwen3.5 4B · 30% · 1 GB of 2 GB",
            "Downloading Qwen3.5 4B · 40% · 1 GB of 2 GB", "Downloading Qwen3.5 4B · 50% · 1 GB of 2 GB",
            "Downloading Qwen3.5 4B · 60% · 1 GB of 2 GB" }));
    // This goes to the log but not to the statuses, where the next entry after the download is
    // already the start page.
    EXPECT_EQ(plainTexts(*runner).value(0), "Model ready in 3s");
    EXPECT_EQ(statuses.value(5), "Reading acme.test…");
    // The poller stopped with the load.
    const int afterRun = rig.localModel->progressReads;
    // Allows a seventh look at 3.0 s, the very moment at which the load ends.
    EXPECT_LE(afterRun, 7);
    // A poller still running at its pace of 0.5 s would add about ten reads in these five seconds.
    rig.clock.advance(5);
    EXPECT_EQ(rig.localModel->progressReads, afterRun);
}

// A model that is ready is announced as loading rather than downloading, and its time is logged as
// 0 s, so the log has the same first line in both situations.
TEST(PreparationTest, AModelThatIsLoadedPassesAtOnce)
{
    RunnerRig rig;
    rig.localModel->ready = true;
    auto runner = rig.makeRunner();
    QStringList statuses;
    QObject::connect(
        runner.get(), &AutoDemoRunner::statusChanged, [&] { statuses.append(runner->status()); });
    AutoDemoRequest request = rig.request();
    request.provider = AIProvider::local;
    ASSERT_TRUE(rig.run(*runner, request).value);
    EXPECT_EQ(statuses.value(0), "Loading Qwen3.5 4B…");
    EXPECT_EQ(plainTexts(*runner).value(0), "Model ready in 0s");
}

// The model reads the first request's system text while the browser opens and reads the site.
TEST(PreparationTest, TheFirstRequestsSystemTextIsReadAheadOnceTheModelIsLoaded)
{
    const struct {
        const char* name;
        QString goal;
        QString system;
        bool withScreenshot;
    } cases[] = {
        { "task", "Create an invoice", tutorialWriterSystemText(), true },
        { "tour", "", tourBriefSystemText(), false },
    };
    // Each case needs a rig of its own, because the clock and the planner's list of calls have to
    // start from zero.
    for (const auto& c : cases) {
        RunnerRig rig;
        rig.localModel->loadSeconds = 2;
        auto runner = rig.makeRunner();
        AutoDemoRequest request = rig.request(c.goal);
        request.provider = AIProvider::local;
        ASSERT_TRUE(rig.run(*runner, request).value) << c.name;
        // Exactly one system text is read ahead, the one that fits the kind of run.
        ASSERT_EQ(rig.planner->readAheads().size(), 1) << c.name;
        const ScriptedPlanner::ReadAhead& ahead = rig.planner->readAheads().first();
        EXPECT_EQ(ahead.system, c.system) << c.name;
        EXPECT_EQ(ahead.withScreenshot, c.withScreenshot) << c.name;
        // Zero earlier calls: reading ahead helps only if it comes before the first real request.
        EXPECT_EQ(ahead.callsBefore, 0) << c.name;
        // The load takes two seconds on the rig's clock, so 2 means that reading starts without
        // waiting for the browser.
        EXPECT_NEAR(ahead.at, 2, 1e-9) << c.name << ": not as soon as the model is loaded";
        // A tour's first request is its brief, which the test's planner really receives.
        if (!rig.planner->calls().isEmpty()) {
            // If the two texts differed, the model would have read something ahead that the first
            // request does not use.
            EXPECT_EQ(rig.planner->calls().first().system, c.system) << c.name;
        }
    }
}

TEST(PreparationTest, AModelThatFailsToLoadStopsThePollerAndTheRun)
{
    RunnerRig rig;
    rig.localModel->loadSeconds = 2;
    // The load takes its two seconds before it fails, so the poller is already running by then and
    // has to be stopped on this path too.
    rig.localModel->failure = "No model";
    auto runner = rig.makeRunner();
    AutoDemoRequest request = rig.request();
    request.provider = AIProvider::local;
    const auto outcome = rig.run(*runner, request);
    EXPECT_EQ(errorMessage(outcome.error), "No model");
    // The model comes before the browser, so a failed load leaves no browser to close.
    EXPECT_TRUE(rig.browsers->made.isEmpty());
    EXPECT_TRUE(runner->logLines().isEmpty());
    const int reads = rig.localModel->progressReads;
    rig.clock.advance(5);
    // The failure must end the polling just as success does; five more seconds may not add a
    // single read.
    EXPECT_EQ(rig.localModel->progressReads, reads);
    // The model is released exactly once, even though it never became ready.
    EXPECT_EQ(rig.localModel->releases, 1);
}

} // namespace
} // namespace tavelo::test
