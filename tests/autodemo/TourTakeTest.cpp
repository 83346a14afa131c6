// The site tour on the real demo browser: a product page with a sticky header, anchor links and
// tall sections, and a pricing page, served on 127.0.0.1; the scripted planner, a fake voice and
// recorder, virtual time. Also how a run ends when the planner fails every request.
#include "TakeRig.h"

#include "autodemo/TourTake.h"
#include "automation/OpenAICompatiblePlanner.h"
#include "support/FakePlannerServer.h"

#include <algorithm>

namespace tavelo::test {
namespace {

const QString picker = QStringLiteral("You plan the order of a short product demo video");
const QString lineWriter = QStringLiteral("You are the narrator");

QString words(const QString& topic)
{
    return topic
        + QStringLiteral(" keeps every team on the same page with shared boards, reminders, "
                         "calendars and reports for each week.");
}

// Long enough not to be taken for a closing call to action.
QString sectionText(const QString& topic)
{
    return words(topic).repeated(3);
}

QByteArray productPage()
{
    return fixturePage(R"html(
<header style="position:sticky;top:0;height:64px;background:#eee;z-index:5">
  <a href="#features">Features</a> <a href="/pricing">Pricing</a>
</header>
<section id="hero" style="height:700px"><h1>Acme</h1></section>
<section id="features" style="height:900px"><h2>Features</h2></section>
<div style="height:100px"></div>
<section id="details" style="height:1200px"><h2>Details</h2></section>
<a href="#details" style="position:fixed;top:150px;left:300px">Details</a>
<div style="height:10000px"></div>)html");
}

QByteArray pricingPage()
{
    return fixturePage(R"html(
<header style="position:sticky;top:0;height:64px;background:#eee"><a href="/product">Product</a></header>
<div style="height:9000px"></div><section id="plans" style="height:900px"><h2>Plans</h2></section>
<div style="height:900px"></div>)html");
}

class TourTakeTest : public TakeTest {
protected:
    void SetUp() override
    {
        TakeTest::SetUp();
        server->serve("/pricing", pricingPage());
        server->serve("/", fixturePage("<h1>Acme home</h1>"));
        openPage("/product", productPage());
        productURL = server->url("/product").toString();
        pricingURL = server->url("/pricing").toString();
        QList<ScriptedPlanner::Answer> lines;
        for (const char* topic :
            { "Acme", "Its feature board", "The detail view", "Every plan", "Start free" })
            lines.append(words(QString::fromLatin1(topic)));
        rig->planner->answerWhenSystemContains(lineWriter, lines);
    }

    SiteScan product() const
    {
        SiteScan scan;
        scan.url = productURL;
        scan.title = "Acme";
        scan.sections = { { "Hero", 0, 700, "hero", sectionText("Hero") },
            { "Features", 700, 900, "features", sectionText("Features") },
            { "Details", 1700, 1200, "details", sectionText("Details") } };
        return scan;
    }
    SiteScan pricing() const
    {
        SiteScan scan;
        scan.url = pricingURL;
        scan.title = "Pricing";
        scan.sections = { { "Plans", 9000, 900, "plans", words("Plans from $9") } };
        return scan;
    }
    TakeInputs tour(QList<SiteScan> pages, int maxSteps = 7)
    {
        AutoDemoRequest made = request("");
        made.url = server->url("/product");
        made.maxSteps = maxSteps;
        TakeInputs given = inputs(made);
        given.pages = std::move(pages);
        given.brief = "Acme: boards for teams.";
        return given;
    }
    // Raises the stop when the status line starts with `status`.
    void stopAt(const QString& status)
    {
        QObject::connect(runner.get(), &AutoDemoRunner::statusChanged, runner.get(), [this, status] {
            if (runner->status().startsWith(status)) runner->requestStop();
        });
    }
    QStringList pickPrompts() const
    {
        QStringList texts;
        for (const ScriptedPlanner::Call& call : rig->planner->calls()) {
            if (call.system.contains(picker)) texts.append(call.user);
        }
        return texts;
    }

    QString productURL;
    QString pricingURL;
};

TEST_F(TourTakeTest, ATourMovesFromStopToStopWhileEachClipPlays)
{
    rig->planner->answerWhenSystemContains(picker, { QStringLiteral("{\"stops\": [0, 1, 2, 3]}") });
    voice->lengths = { 3.0, 4.0, 4.0, 0.08, 2.0 };
    const auto outcome = recordTour(tour({ product(), pricing() }));
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
    const AutoDemoTake& take = *outcome.value;

    const QStringList log = logTexts();
    for (const char* line :
        { "Planning the tour…", "Writing the script… 1 of 4", "Writing the script… 4 of 4",
            "Recording the voice-over…", "Recording the demo…", "Showing Hero", "Showing Plans" }) {
        EXPECT_TRUE(log.contains(line)) << line;
    }
    EXPECT_TRUE(log.contains("Stop 2: Features · " + words("Its feature board")));
    EXPECT_EQ(voice->texts.size(), 5);
    EXPECT_TRUE(QFile::exists(folder + "/line-closing.caf"));

    // The pricing line rendered too short: no clip, 1.5 s of silence instead.
    ASSERT_EQ(take.clips.size(), 4u);
    QStringList names;
    for (const TakeClip& clip : take.clips)
        names.append(QFileInfo(clip.path).fileName());
    EXPECT_EQ(names, QStringList({ "line-0.caf", "line-1.caf", "line-2.caf", "line-closing.caf" }));
    EXPECT_EQ(take.clips[3].text, words("Start free"));

    // The first stop is shown as it opened: 0.7 s after the start, the sample, 0.2 s.
    EXPECT_DOUBLE_EQ(take.clips[0].at, 0.9);
    // Features: glide to the header's link, 0.15 s, the browser's own anchor scroll (700 points:
    // 1.12 s), 0.2 s.
    const double afterHero = 0.9 + 3.0 + 0.35;
    EXPECT_NEAR(take.clips[1].at, afterHero + 0.75 + 0.15 + (700.0 / 3200 + 0.9) + 0.2, 0.1);
    // Details: its link lies 150 points down, so a plain scroll from the drift's end (700 + 220).
    EXPECT_NEAR(take.clips[2].at, take.clips[1].at + 4.35 + samePageScrollTime(1700 - 920) + 0.2, 0.1);

    // Two link clicks (the anchor and the pricing link), no zooms, one cut for the page change
    // ending 0.2 s before the 2-s scroll to the plans, then the silent stop and the closing line.
    ASSERT_EQ(take.clicks.size(), 2u);
    EXPECT_TRUE(take.zoomClicks.empty());
    ASSERT_EQ(take.cuts.size(), 1u);
    EXPECT_NEAR(take.cuts[0].start, take.clicks[1].t + 0.3, 1e-9);
    EXPECT_LE(take.cuts[0].end, take.cuts[0].start + 8 + 0.35 - 0.2 + 1e-9);
    EXPECT_LT(take.cuts[0].end - take.cuts[0].start, 3) << "the loaded page is not waited for";
    EXPECT_NEAR(take.clips[3].at, take.cuts[0].end + 0.2 + 2.0 + 0.2 + 1.5, 0.1);
    EXPECT_TRUE(browser->url().toString().endsWith("/pricing"));
    EXPECT_GT(evaluate("window.scrollY").toDouble(), 8000) << "no scroll back to the top on another page";

    EXPECT_EQ(take.cursor.front().t, 0);
    EXPECT_NEAR(take.cursor.back().t, take.clips[3].at + 2.0 + 0.6, 0.05);
    ASSERT_EQ(rig->recorders.size(), 1);
    EXPECT_TRUE(rig->recorders[0]->stopped);
    EXPECT_EQ(take.raw, folder + "/raw.mov");
}

// The longest stretch of the take's recording, up to its last cursor sample, that neither a clip
// speaks over nor a cut removes.
double longestSilence(const AutoDemoTake& take)
{
    std::vector<std::pair<double, double>> covered;
    for (const TakeClip& clip : take.clips)
        covered.emplace_back(clip.at, clip.at + clip.length);
    for (const TakeCut& cut : take.cuts)
        covered.emplace_back(cut.start, cut.end);
    std::sort(covered.begin(), covered.end());
    double longest = 0;
    double reached = 0;
    for (const auto& [start, end] : covered) {
        longest = std::max(longest, start - reached);
        reached = std::max(reached, end);
    }
    return std::max(longest, take.cursor.back().t - reached);
}

// A planner that writes the same line for every section: the repeats are dropped, and their
// stops are left out of the video rather than shown in silence, as the log says.
TEST_F(TourTakeTest, StopsWhoseLinesRepeatAreLeftOut)
{
    auto planner = std::make_shared<ScriptedPlanner>();
    planner->answerWhenSystemContains(picker, { QStringLiteral("{\"stops\": [0, 1, 2]}") });
    planner->answerWhenSystemContains(lineWriter, { words("Acme") });
    voice->lengths = { 3.0 };
    TakeInputs given = tour({ product() });
    given.planner = planner;
    const auto outcome = recordTour(std::move(given));
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
    const AutoDemoTake& take = *outcome.value;

    ASSERT_EQ(take.clips.size(), 1u);
    EXPECT_EQ(take.clips[0].text, words("Acme"));
    EXPECT_LT(longestSilence(take), 1.2);
    EXPECT_EQ(problemTexts(),
        QStringList({ "Stop 2: Features · left out of the video, as it repeated an earlier line.",
            "Stop 3: Details · left out of the video, as it repeated an earlier line." }));
    EXPECT_FALSE(logTexts().contains("Showing Features"));
    EXPECT_TRUE(logTexts().contains("Showing Hero"));
}

// A first stop left out: the next one is reached from the top of the page and spoken over.
TEST_F(TourTakeTest, AFirstStopWithoutALineIsLeftOutToo)
{
    auto planner = std::make_shared<ScriptedPlanner>();
    planner->answerWhenSystemContains(picker, { QStringLiteral("{\"stops\": [0, 1, 2]}") });
    planner->answerWhenSystemContains(lineWriter,
        { QStringLiteral("Acme."), QStringLiteral("Too short."), words("Its feature board"),
            words("The detail view"), words("Start free") });
    voice->lengths = { 3.0 };
    TakeInputs given = tour({ product() });
    given.planner = planner;
    const auto outcome = recordTour(std::move(given));
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
    const AutoDemoTake& take = *outcome.value;
    EXPECT_EQ(problemTexts(),
        QStringList({ "Stop 1: Hero · left out of the video, as the AI's line was too short to use." }));
    ASSERT_EQ(take.clips.size(), 3u);
    EXPECT_EQ(take.clips[0].text, words("Its feature board"));
    // The wait after the start, the glide and the scroll to the features, then its line.
    EXPECT_LT(longestSilence(take), 3.5);
    EXPECT_FALSE(logTexts().contains("Showing Hero"));
}

TEST_F(TourTakeTest, TheClosingLineScrollsBackOnlyOnTheStartPage)
{
    rig->planner->answerWhenSystemContains(picker, { QStringLiteral("{\"stops\": [0, 1, 2]}") });
    voice->lengths = { 2.0, 3.0, 2.5, 2.5 };
    const auto outcome = recordTour(tour({ product() }));
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
    EXPECT_EQ(outcome.value->clips.size(), 4u);
    EXPECT_TRUE(outcome.value->cuts.empty()) << "no page change";
    EXPECT_LT(evaluate("window.scrollY").toDouble(), 1);
    EXPECT_EQ(pickPrompts().size(), 1);
    EXPECT_TRUE(pickPrompts()[0].startsWith("Viewer wants: a full overview of the product"))
        << "a plain tour passes an empty goal";
}

TEST_F(TourTakeTest, TheStopCountIsThreeToSeven)
{
    SiteScan many = product();
    many.sections.clear();
    for (int i = 0; i < 9; ++i) {
        const QString title = QStringLiteral("Part %1").arg(i);
        many.sections.append({ title, i * 800.0, 700, {}, words(title) });
    }
    for (const auto& [maxSteps, stops] : { std::pair { 12, 7 }, std::pair { 1, 3 } }) {
        SCOPED_TRACE(maxSteps);
        SetUp();
        rig->planner->answerWhenSystemContains(
            picker, { QStringLiteral("{\"stops\": [0,1,2,3,4,5,6,7,8]}") });
        stopAt("Recording the demo…");
        const auto outcome = recordTour(tour({ many }, maxSteps));
        ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
        ASSERT_EQ(pickPrompts().size(), 1);
        EXPECT_TRUE(pickPrompts()[0].contains(QStringLiteral("Pick at most %1 sections.").arg(stops)));
        EXPECT_TRUE(logTexts().contains(QStringLiteral("Writing the script… %1 of %1").arg(stops)));
    }
}

TEST_F(TourTakeTest, AStopDuringTheScriptEndsTheTourBeforeAnythingIsRecorded)
{
    rig->planner->answerWhenSystemContains(picker, { QStringLiteral("{\"stops\": [0, 1, 2]}") });
    rig->planner->setDelay(5);
    // The run's Stop: the flag, and its planner stopped (the run hands the runner its planner).
    QObject::connect(runner.get(), &AutoDemoRunner::statusChanged, runner.get(), [this] {
        if (!runner->status().startsWith("Writing the script… 1 of")) return;
        runner->requestStop();
        rig->planner->stop();
    });
    const double started = rig->clock.elapsed();
    const auto outcome = recordTour(tour({ product() }));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(isStopped(outcome.error)) << errorMessage(outcome.error).toStdString();
    // The plan's 5 s, and nothing of the line being written when Stop came.
    EXPECT_LT(rig->clock.elapsed() - started, 6);
    EXPECT_TRUE(voice->paths.isEmpty());
    EXPECT_TRUE(rig->recorders.isEmpty());
    EXPECT_FALSE(logTexts().contains("Writing the script… 2 of 3"));
}

TEST_F(TourTakeTest, ALineTheVoiceCannotSpeakEndsTheTourBeforeItIsRecorded)
{
    for (const QList<double>& lengths : { QList<double> { -1 }, QList<double> { 3.0, 4.0, -1 } }) {
        SCOPED_TRACE(lengths.size());
        SetUp();
        rig->planner->answerWhenSystemContains(picker, { QStringLiteral("{\"stops\": [0, 1, 2]}") });
        voice->lengths = lengths;
        const auto outcome = recordTour(tour({ product() }));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(errorMessage(outcome.error),
            "Couldn't speak the narration with the voice \"Heart\": the voice failed.");
        EXPECT_EQ(voice->texts.size(), lengths.size());
        EXPECT_TRUE(rig->recorders.isEmpty());
        EXPECT_FALSE(logTexts().contains("Recording the demo…"));
    }
}

// A failure that every later request would meet again (a refused key, an answer over the size
// limit, the local model's time limit) ends the asking. After a line was written, the stops not yet
// written are left out, no closing line is asked for, and the tour is recorded with what it has;
// when the section pick meets it, no line is asked for and the tour ends with the planner's error.
TEST_F(TourTakeTest, AFailureThatWouldRepeatEndsTheAsking)
{
    const QString pickAnswer = QStringLiteral("{\"stops\": [0, 1, 2]}");
    const QString tooSlow = QStringLiteral(
        "Qwen3.5 2B took more than 5 minutes to answer, too long on this computer. Choose another AI, or "
        "try again when the computer is less busy.");
    const struct {
        const char* name;
        std::optional<HttpResponse> response; // nothing: the local model's limit
        QString message;
    } failures[] = {
        { "a refused key", HttpResponse::json(401, R"({"error": {"message": "invalid key"}})"),
            QStringLiteral("The API returned an error (401): invalid key") },
        { "an answer over 8 MB", HttpResponse::json(200, QByteArray(9'000'000, 'x')),
            QStringLiteral("The AI gave an answer Tavelo couldn't use: The answer was larger than 8 MB.") },
        { "the local model's limit", std::nullopt, tooSlow },
    };
    for (const auto& failure : failures) {
        for (const bool atThePick : { false, true }) {
            SCOPED_TRACE(std::string(failure.name) + (atThePick ? " at the pick" : " at the second line"));
            SetUp();
            voice->lengths = { 3.0 };
            FakePlannerServer service;
            auto scripted = std::make_shared<ScriptedPlanner>();
            TakeInputs given = tour({ product() });
            if (failure.response) {
                QList<HttpResponse> responses;
                if (!atThePick) {
                    responses = { HttpResponse::json(200, chatContentReply(pickAnswer)),
                        HttpResponse::json(200, chatContentReply(words("Acme"))) };
                }
                responses.append(*failure.response);
                service.answer("/v1/chat/completions", responses);
                given.planner = std::make_shared<OpenAICompatiblePlanner>(
                    QStringLiteral("sk-tour"), service.chatBase(), QStringLiteral("m"), false);
            } else {
                const PlannerFailure limit(PlannerError::unavailable(tooSlow));
                if (atThePick) {
                    scripted->setFallback(limit);
                } else {
                    scripted->answerWhenSystemContains(picker, { pickAnswer });
                    scripted->answerWhenSystemContains(lineWriter, { words("Acme"), limit });
                }
                given.planner = scripted;
            }
            const auto outcome = recordTour(std::move(given));
            const int requests
                = failure.response ? int(service.requests().size()) : int(scripted->calls().size());

            if (atThePick) {
                EXPECT_EQ(requests, 1) << "only the section pick was asked";
                ASSERT_TRUE(outcome.error);
                EXPECT_EQ(errorMessage(outcome.error), failure.message);
                EXPECT_TRUE(rig->recorders.isEmpty());
                continue;
            }
            EXPECT_EQ(requests, 3) << "the pick and two lines, and neither the third line nor the closing";
            ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
            ASSERT_EQ(outcome.value->clips.size(), 1u);
            EXPECT_EQ(outcome.value->clips[0].text, words("Acme"));
            EXPECT_EQ(problemTexts(),
                QStringList({ "Stop 2: Features · left out of the video, as the AI gave no answer.",
                    "The rest of the script is left unwritten: " + failure.message,
                    "Stop 3: Details · left out of the video, as the AI gave no answer." }));
            EXPECT_FALSE(logTexts().contains("Writing the script… 3 of 3"));
        }
    }
}

TEST_F(TourTakeTest, PagesOffTheStartOriginAreNeverLoaded)
{
    SiteScan elsewhere;
    elsewhere.url = "file:///etc/hosts";
    elsewhere.title = "Hosts";
    elsewhere.sections = { { "Hosts", 0, 600, {}, words("Hosts") } };
    SiteScan hostOnly;
    hostOnly.url = server->origin();
    hostOnly.title = "Home";
    hostOnly.sections = { { "Home", 0, 600, {}, words("Home") } };
    SiteScan start = product();
    start.sections = { start.sections.first() };
    rig->planner->answerWhenSystemContains(picker, { QStringLiteral("{\"stops\": [0, 1, 2]}") });
    server->clearRequests();
    const auto outcome = recordTour(tour({ start, hostOnly, elsewhere }));
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
    // The host-only address is loaded directly (no link click); the file is replaced by the
    // request's address.
    EXPECT_TRUE(outcome.value->clicks.empty());
    EXPECT_EQ(outcome.value->cuts.size(), 2u);
    EXPECT_EQ(server->requestCount("/"), 1);
    EXPECT_EQ(browser->url().scheme(), "http");
    EXPECT_GE(server->requestCount("/product"), 2);
}

// A planner that fails every request, or answers each with words that are no use (as a model too
// small for the job does): the run shows why, records nothing and leaves no folder. A tour whose
// every line came back unusable is not recorded silent.
TEST(TakeFailureTest, APlannerWithNoUsableAnswerEndsTheRunWithWhy)
{
    const PlannerError refused
        = PlannerError::http(QStringLiteral("Claude"), 401, QStringLiteral("invalid x-api-key"));
    EXPECT_EQ(refused.message(), "Claude returned an error (401): invalid x-api-key");
    const QString nonsense = QStringLiteral("qzvtrkwmplxhdbnfgsyc");
    const struct {
        ScriptedPlanner::Answer answer;
        QString goal;
        QString message;
    } cases[] = {
        { PlannerFailure(refused), QStringLiteral("Create an invoice"), refused.message() },
        { PlannerFailure(refused), QStringLiteral(""), refused.message() },
        { nonsense, QStringLiteral("Create an invoice"),
            QStringLiteral("The AI gave an answer Tavelo couldn't use: The steps in its answer could not be "
                           "read.") },
        { nonsense, QStringLiteral(""),
            QStringLiteral("The AI gave an answer Tavelo couldn't use: Couldn't write the narration for this "
                           "tour. Try adding notes about your product.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString() + " / goal \"" + c.goal.toStdString() + "\"");
        RunnerRig rig;
        rig.planner->setFallback(c.answer);
        AutoDemoServices services = rig.services();
        services.takes = std::make_shared<RecordedTakes>(rig.localModel);
        AutoDemoRunner runner(services);
        const auto outcome = runOnClock(rig.clock, runner.run(rig.request(c.goal)));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(errorMessage(outcome.error), c.message);
        EXPECT_TRUE(rig.projectFolders().isEmpty());
        EXPECT_TRUE(rig.recorders.isEmpty());
    }
}

} // namespace
} // namespace tavelo::test
