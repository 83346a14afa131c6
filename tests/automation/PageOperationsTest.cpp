/*
 * Runs the browser operations against a fake that records every script call and gives the answers
 * a test prescribes, so waiting, typing, scrolling, reading and dumping need no real page. Time
 * comes from a virtual clock that moves only when a test advances it or runs an operation on it,
 * which makes the expected times exact. A test usually sets browser.answer, runs one operation and
 * then looks at the names, arguments, worlds and times of the recorded calls.
 */
#include "FakeDemoBrowser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace tavelo;
using tavelo::test::FakeDemoBrowser;
using tavelo::test::runOnVirtualTime;

namespace {

// The order of the members matters. The clock has to exist before scoped installs it, and the
// browser is made last and destroyed first, so the clock is in place for its whole life.
struct VirtualTime : ::testing::Test {
    VirtualClock clock;
    ScopedClock scoped { clock };
    FakeDemoBrowser browser;
};

// Writes the end time through the pointer, so a test can tell from outside whether the wait is
// over: its initial -1 stays until then. The browser, the clock and the target are used after the
// suspension and have to outlive it.
QCoro::Task<void> waitThenNote(AbstractDemoBrowser& browser, double timeout, Clock& clock, double* endedAt)
{
    co_await browser.waitForNavigation(timeout);
    *endedAt = clock.elapsed();
}

} // namespace

using NavigationWaiters = VirtualTime;

TEST_F(NavigationWaiters, OverlappingWaitsBothEndAtTheFirstTimer)
{
    double a = -1, b = -1;
    // A QCoro task starts running when it is called, so this wait begins here, at 0 s. The
    // variable only holds the task.
    auto first = waitThenNote(browser, 15, clock, &a);
    clock.advance(1);
    auto second = waitThenNote(browser, 60, clock, &b);
    // 1 + 13.9 = 14.9 s, just short of the first timer. Left to itself, the second wait would last
    // until 61 s.
    clock.advance(13.9);
    EXPECT_EQ(a, -1);
    clock.advance(0.1);
    EXPECT_DOUBLE_EQ(a, 15);
    EXPECT_DOUBLE_EQ(b, 15) << "a timer resumes every waiter present when it fires";
    EXPECT_EQ(browser.navigationWaiterCount(), 0);
}

TEST_F(NavigationWaiters, NavigationEndResumesAllOnceAndIsForgottenWhenNobodyWaits)
{
    double a = -1, b = -1, c = -1;
    auto first = waitThenNote(browser, 15, clock, &a);
    auto second = waitThenNote(browser, 60, clock, &b);
    clock.advance(2);
    browser.resumeNavigationWaiters();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    browser.resumeNavigationWaiters(); // nobody waits: forgotten
    // Begins at 2 s, so its own timer is due at 32 s.
    auto third = waitThenNote(browser, 30, clock, &c);
    // Reaches 15 s, when the first wait's timer was due. Had it survived, it would resume this
    // waiter too, since a timer resumes everyone present.
    clock.advance(13);
    EXPECT_EQ(c, -1) << "the timers of the resumed waits went with them";
    clock.advance(17);
    EXPECT_EQ(c, 32);
}

TEST_F(NavigationWaiters, LoadPageReturnsAfterFifteenSeconds)
{
    // Nothing reports the end of this navigation, so only the time limit brings loadPage back.
    runOnVirtualTime(clock, browser.loadPage(QUrl(QStringLiteral("http://never.test/"))));
    EXPECT_EQ(browser.loads.size(), 1);
    EXPECT_DOUBLE_EQ(clock.elapsed(), 15);
}

TEST_F(NavigationWaiters, TimerOfADeletedBrowserDoesNothing)
{
    auto* doomed = new FakeDemoBrowser;
    int resumed = 0;
    // The timer is due at 5 s on a clock that outlives the browser, so it must not reach the
    // deleted object. The count also shows that deletion itself does not call the waiter.
    doomed->addNavigationWaiter([&] { ++resumed; }, 5);
    delete doomed;
    clock.advance(10);
    EXPECT_EQ(resumed, 0);
}

using Typing = VirtualTime;

TEST_F(Typing, TypesAtMost120UserCharacters45MsApart)
{
    // Clearing has to answer true before anything is typed; for the scripts after it an empty
    // answer will do.
    browser.answer = [](const FakeDemoBrowser::Call& call) {
        return call.name == "clearFieldScript" ? QVariant(true) : QVariant();
    };
    QString text;
    for (int i = 0; i < 148; ++i)
        text += QLatin1Char('a' + i % 26);
    // Both additions are one character to the user but several units long, two for the accented e
    // and four for the emoji, so counting units would give another limit.
    text += QStringLiteral("e\u0301") + QStringLiteral("\U0001F44D\U0001F3FD"); // 150 user characters
    // That makes 151 user characters. The 120 that are typed are this one and the first 119
    // letters.
    text = QStringLiteral("e\u0301") + text; // one more in front

    EXPECT_TRUE(runOnVirtualTime(clock, browser.typeText(7, text, true)));
    QList<FakeDemoBrowser::Call> typed;
    for (const auto& call : browser.calls) {
        if (call.name == "typeCharacterScript") typed.append(call);
    }
    ASSERT_EQ(typed.size(), 120);
    // The combining accent travels in the same call as its letter. The arguments are the control's
    // id and the character as a JSON string.
    EXPECT_EQ(typed[0].arguments, QStringLiteral("7,\"e\u0301\""));
    EXPECT_EQ(typed[1].arguments, QStringLiteral("7,\"a\""));
    for (int i = 0; i < typed.size(); ++i) {
        // The first character goes out at once and the last after 119 waits, at 5.355 s.
        EXPECT_NEAR(typed[i].at, i * 0.045, 1e-9);
    }
    EXPECT_EQ(browser.calls.first().name, "clearFieldScript");
    EXPECT_EQ(browser.calls.last().name, "finishTypingScript");
    EXPECT_EQ(browser.calls.last().arguments, "7,true");
    // The wait after the last character counts as well, which gives 5.4 s.
    EXPECT_NEAR(clock.elapsed(), 120 * 0.045, 1e-9);
}

TEST_F(Typing, NothingIsTypedWhenTheFieldCannotBeCleared)
{
    browser.answer = [](const FakeDemoBrowser::Call&) { return QVariant(); }; // gone or failed
    EXPECT_FALSE(runOnVirtualTime(clock, browser.typeText(3, QStringLiteral("abc"), false)));
    // The finishing script is skipped too, so a failed clearing ends the whole operation.
    EXPECT_EQ(browser.names(), QStringList { "clearFieldScript" });
}

TEST_F(Typing, LaterScriptFailuresStillGiveTrue)
{
    // After a navigation the character scripts find nothing; the waits still run.
    browser.answer = [](const FakeDemoBrowser::Call& call) {
        return call.name == "clearFieldScript" ? QVariant(true) : QVariant();
    };
    EXPECT_TRUE(runOnVirtualTime(clock, browser.typeText(3, QStringLiteral("abc"), false)));
    EXPECT_NEAR(clock.elapsed(), 0.135, 1e-9);
}

using Actions = VirtualTime;

TEST_F(Actions, NeutralResultsForGoneControlsAndOddAnswers)
{
    // These answers are nearly right: a rectangle with a string among its numbers, and strings
    // where a bool and a number belong. QVariant would convert them readily, so the results below
    // show that the type itself is checked.
    browser.answer = [](const FakeDemoBrowser::Call& call) -> QVariant {
        if (call.name == "elementRectScript") return QVariantList { 1, 2, "3", 4 };
        if (call.name == "clickScript") return QStringLiteral("true");
        if (call.name == "scrollTopScript") return QStringLiteral("12");
        return QVariant();
    };
    EXPECT_FALSE(runOnVirtualTime(clock, browser.click(1)));
    EXPECT_FALSE(runOnVirtualTime(clock, browser.elementRect(1)));
    // A failure is never an error for the caller here: the position becomes 0, the signature an
    // empty string, and the others give false or no value.
    EXPECT_EQ(runOnVirtualTime(clock, browser.scrollTop()), 0.0);
    EXPECT_EQ(runOnVirtualTime(clock, browser.pageSignature()), QString());
    EXPECT_FALSE(runOnVirtualTime(clock, browser.anchorOffset(1)));
    EXPECT_FALSE(runOnVirtualTime(clock, browser.scanSite()));
    const double before = clock.elapsed();
    EXPECT_FALSE(runOnVirtualTime(clock, browser.scrollIntoView(1)));
    EXPECT_DOUBLE_EQ(clock.elapsed() - before, 1.1) << "the wait runs also for a gone control";
}

TEST_F(Actions, FailedReadingKeepsTheAddressAndTakesTheScreenshot)
{
    browser.view = QImage(1280, 800, QImage::Format_RGB32);
    browser.view.fill(Qt::darkCyan);
    // No answer is prescribed, so the reader script yields nothing to decode and the address has
    // to come from the browser itself.
    const PageState page = runOnVirtualTime(clock, browser.readPage(true));
    EXPECT_EQ(page.url, "http://fake.test/page");
    EXPECT_TRUE(page.elements.isEmpty());
    ASSERT_TRUE(page.screenshotJPEG);
    const QImage jpeg = QImage::fromData(*page.screenshotJPEG, "JPEG");
    // The width of 1280 is brought down to 1024, a factor of 0.8, which turns 800 into 640.
    EXPECT_EQ(jpeg.size(), QSize(1024, 640));
}

TEST_F(Actions, DumpWritesPictureAndText)
{
    QTemporaryDir dir;
    browser.view = QImage(1280, 800, QImage::Format_RGB32);
    browser.view.fill(Qt::white);
    browser.answer = [](const FakeDemoBrowser::Call& call) -> QVariant {
        if (call.name != "pageReaderScript") return {};
        return QStringLiteral(
            R"({"title":"T","url":"http://a.test/","dialog":false,"text":"Hi","elements":[]})");
    };
    // Neither level exists yet, so the mode of the parent made on the way can be checked as well.
    const QString folder = dir.filePath(QStringLiteral("deep/er"));
    // With this mask, folders made with default modes would be 0755 and files 0644, so the tighter
    // modes below have to be set on purpose. The mask belongs to the whole process and is put back
    // right after the dump.
    const mode_t savedMask = ::umask(022);
    runOnVirtualTime(clock, browser.dumpPage(folder, QStringLiteral("step-1")));
    ::umask(savedMask);
    EXPECT_TRUE(QFile::exists(folder + "/step-1.jpg"));
    // The page's text and picture are for the user's eyes only.
    const auto mode = [](const QString& path) {
        struct stat info { };
        // Keeps the permission bits and drops the file type. A path that cannot be looked up gives
        // -1, which matches no expected mode.
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(dir.filePath("deep")), 0700);
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(folder + "/step-1.jpg"), 0600);
    EXPECT_EQ(mode(folder + "/step-1.txt"), 0600);
    QFile text(folder + "/step-1.txt");
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text.readAll()),
        QStringLiteral("URL: http://a.test/\nTitle: T\nDialog open: false\n\n\nTEXT:\nHi"));
}

using Scrolling = VirtualTime;

namespace {

// Picks the scroll positions out of the recorded calls, in order. The conversion relies on the
// step script having a single argument, as a list of several would not parse as a number.
QList<double> stepOffsets(const FakeDemoBrowser& browser)
{
    QList<double> offsets;
    for (const auto& call : browser.calls) {
        if (call.name == "scrollStepScript") offsets.append(call.arguments.toDouble());
    }
    return offsets;
}

// Plays a page that reports the same position however often it is asked, so the curve has to be
// computed from the start values and not from where the page is. The values are captured by copy,
// since the function is used after this call returns.
std::function<QVariant(const FakeDemoBrowser::Call&)> scrollAnswers(double current, double maximum)
{
    return [=](const FakeDemoBrowser::Call& call) -> QVariant {
        if (call.name == "scrollStartScript") return QVariantList { current, maximum };
        if (call.name == "scrollTopScript") return current;
        return {};
    };
}

} // namespace

TEST_F(Scrolling, CubicCurveOverTheDurationInTwelveMsSteps)
{
    browser.answer = scrollAnswers(0, 5000);
    runOnVirtualTime(clock, browser.smoothScroll(1000, 0.24, false));
    const QList<double> offsets = stepOffsets(browser);
    // 240 ms in steps of 12 ms are 20 steps and so 21 positions. One more is allowed in case
    // rounding leaves the clock a hair short of the end.
    ASSERT_GE(offsets.size(), 21); // 0, 12, …, 240 ms
    ASSERT_LE(offsets.size(), 22);
    EXPECT_DOUBLE_EQ(offsets.first(), 0);
    EXPECT_NEAR(offsets[10], 500, 1e-6) << "half the distance at half the duration";
    // The sixth position comes at 60 ms, a quarter of the duration. The first half of the curve is
    // 4t³, so this is 4 × 0.015625 × 1000 = 62.5.
    EXPECT_NEAR(offsets[5], 4 * std::pow(0.25, 3) * 1000, 1e-6);
    EXPECT_EQ(offsets.last(), 1000);
    EXPECT_EQ(browser.names().first(), "scrollStartScript");
    EXPECT_EQ(browser.names().last(), "scrollRestoreScript");
    for (const auto& call : browser.calls)
        EXPECT_EQ(call.world, ScriptWorld::client);
}

TEST_F(Scrolling, SineEasingAndTheShortestDuration)
{
    browser.answer = scrollAnswers(100, 5000);
    runOnVirtualTime(clock, browser.smoothScroll(-50, 0, true));
    const QList<double> offsets = stepOffsets(browser);
    // The steps fall at 0, 12, 24, 36, 48 and 60 ms, so the end at 50 ms is noticed only at 60.
    EXPECT_NEAR(clock.elapsed(), 0.06, 0.013) << "0 s animates over 0.05 s, in 12 ms steps";
    EXPECT_EQ(offsets.last(), 0) << "clamped to 0";
    // The target is clamped before the easing, so the distance is 100 and not 150. At 12 ms of 50
    // the curve stands at about 0.136, which puts the page near 86.4.
    EXPECT_NEAR(offsets[1], 100 - 100 * (1 - std::cos(M_PI * 0.012 / 0.05)) / 2, 1e-6);
}

TEST_F(Scrolling, ClampsToTheMaximumAndSkipsTinyDistances)
{
    browser.answer = scrollAnswers(0, 5000);
    runOnVirtualTime(clock, browser.smoothScroll(100000, 0.1, false));
    EXPECT_EQ(stepOffsets(browser).last(), 5000);

    browser.calls.clear();
    browser.answer = scrollAnswers(300, 5000);
    // A distance of 2 is not worth a single step, but the start script has run, so the restore
    // script has to follow.
    runOnVirtualTime(clock, browser.smoothScroll(302, 1, false));
    EXPECT_EQ(browser.names(), (QStringList { "scrollStartScript", "scrollRestoreScript" }));

    browser.calls.clear();
    browser.answer = [](const FakeDemoBrowser::Call&) { return QVariant(); };
    runOnVirtualTime(clock, browser.smoothScroll(302, 1, false));
    EXPECT_EQ(browser.names(), QStringList { "scrollStartScript" }) << "a failed start restores nothing";
}

TEST_F(Scrolling, FollowAnchorTakesOneToTwoSeconds)
{
    // 200 and 320 get the shortest time, 1920 falls in between and 5000 gets the longest. The last
    // case goes upwards to 0, so it is the distance that counts and not the target.
    const struct {
        double from, to, seconds;
    } cases[] = { { 0, 200, 1 }, { 1000, 1320, 1 }, { 0, 1920, 1.5 }, { 0, 5000, 2 }, { 5000, 0, 2 } };
    for (const auto& c : cases) {
        // The fake keeps its calls from case to case, so they are cleared for last() to belong to
        // this run. The clock runs on, hence the measuring from start.
        browser.calls.clear();
        browser.answer = scrollAnswers(c.from, 10000);
        const double start = clock.elapsed();
        runOnVirtualTime(clock, browser.followAnchor(4, c.to));
        EXPECT_NEAR(clock.elapsed() - start, c.seconds, 0.013) << c.to;
        EXPECT_EQ(browser.calls.last().name, "anchorHashScript");
        EXPECT_EQ(browser.calls.last().arguments, "4");
        EXPECT_EQ(browser.calls.last().world, ScriptWorld::page);
    }
}

TEST_F(Actions, ReadingDecodesTheControls)
{
    // The answers now arrive through the event loop, so the result is not there when readPage
    // returns. The test waits in real time until captureResult has filled it in.
    browser.answerLater = true;
    browser.answer = [](const FakeDemoBrowser::Call& call) -> QVariant {
        if (call.name != "pageReaderScript") return {};
        return QStringLiteral(
            R"({"title":"T","url":"http://a.test/","dialog":true,"text":"Hi","elements":[)"
            R"({"id":0,"role":"button","label":"Go","extra":"","where":"main","x":1,"y":2,"w":3,"h":4},)"
            R"({"id":1,"role":"link","label":"Docs","extra":"/docs","where":"top bar","x":5,"y":6,"w":7,"h":8}]})");
    };
    std::optional<PageState> read;
    auto running = test::captureResult(browser.readPage(false), &read);
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }));
    const PageState page = *read;
    EXPECT_TRUE(page.hasDialog);
    ASSERT_EQ(page.elements.size(), 2);
    EXPECT_EQ(page.elements[1],
        (PageElement { 1, "link", "Docs", "/docs", QStringLiteral("top bar"), 5, 6, 7, 8 }));
    EXPECT_FALSE(page.screenshotJPEG);
}
