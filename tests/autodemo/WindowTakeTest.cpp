/*
 * Tests the start of a window recording, the waits timed against it, and the pointer track, all on
 * a virtual clock that the tests advance or that runs along with the awaited task. TakeStart
 * builds a runner on fakes, and the fakes note the window calls, listings and recorders for the
 * tests to compare. The start is a retry loop: order the browser window, look for it in the list,
 * wait 0.3 s, and move the window once if it stays unlisted. Because time is virtual, elapsed
 * times are checked almost exactly.
 */
#include "RunnerFakes.h"

#include "autodemo/CursorTrack.h"
#include "capture/RecordingError.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavelo::test {
namespace {

// The order of the members matters: the runner is built from the rig, so the rig must be declared
// first, and it is then also destroyed last.
struct TakeStart {
    RunnerRig rig;
    std::unique_ptr<AutoDemoRunner> runner = rig.makeRunner();
    std::shared_ptr<FakeRunBrowser> browser;
    QString folder;

    TakeStart()
    {
        browser = std::static_pointer_cast<FakeRunBrowser>(rig.browsers->make(false));
        // Empties the call list after the browser is made, so the tests see just the calls that
        // come from the start itself.
        rig.browsers->calls.clear();
        folder = rig.root.filePath("project");
        QDir().mkpath(folder);
        // Two other windows: one of this process, one of another.
        rig.listed = { { 0x100, 4242 }, { 0x200, 99 } };
    }

    // Gives back the value or the error of the finished task, so tests can check a failed start
    // without catching anything.
    TaskOutcome<WindowRecording> start()
    {
        return runOnClock(rig.clock, runner->startWindowRecording(folder, *browser));
    }
};

QStringList repeated(const QString& word, int times)
{
    QStringList words;
    for (int i = 0; i < times; ++i) {
        words.append(word);
    }
    return words;
}

TEST(WindowTakeTest, AListedWindowIsRecordedAtOnce)
{
    TakeStart take;
    const auto outcome = take.start();
    ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();
    EXPECT_EQ(outcome.value->raw, take.folder + "/raw.mov");
    ASSERT_EQ(take.rig.recorders.size(), 1);
    EXPECT_EQ(take.rig.recorders[0]->path, take.folder + "/raw.mov");
    // This id is neither of the two set up in TakeStart, so the recorder was given the browser's
    // window and not another listed one.
    EXPECT_EQ(take.rig.recorders[0]->window, 0x2a00007u);
    EXPECT_EQ(take.rig.browsers->calls, QStringList({ "back" }));
    EXPECT_TRUE(take.runner->logLines().isEmpty());
    EXPECT_TRUE(take.browser->watchingCalls.isEmpty());
    // Zero elapsed time shows that the first look comes before any wait.
    EXPECT_EQ(take.rig.clock.elapsed(), 0);
}

TEST(WindowTakeTest, AWindowListedLateIsMovedOnceAndPutBack)
{
    for (const bool watching : { false, true }) {
        SCOPED_TRACE(watching ? "watching" : "in the background");
        TakeStart take;
        take.browser->setWatching(watching);
        // Clears the list after the test's own setWatching call, leaving room for just the
        // runner's calls.
        take.browser->watchingCalls.clear();
        take.rig.listBrowserFromAttempt = 11; // listed at the twelfth attempt
        const auto outcome = take.start();
        ASSERT_TRUE(outcome.value) << errorMessage(outcome.error).toStdString();

        const QString order = watching ? "front" : "back";
        // Twelve attempts give twelve order calls, nine before the move and three after it. The
        // move itself adds "corner" and "back", and that "back" is the same whether or not the
        // user is watching.
        QStringList expected = repeated(order, 9);
        expected += { "corner", "back" };
        expected += repeated(order, 3);
        EXPECT_EQ(take.rig.browsers->calls, expected);
        ASSERT_EQ(take.runner->logLines().size(), 1);
        EXPECT_EQ(take.runner->logLines()[0].text,
            "Window not listed yet (1 of ours listed); placing it behind other windows to start.");
        EXPECT_FALSE(take.runner->logLines()[0].isError);
        EXPECT_TRUE(take.runner->status().isEmpty());
        // Put back where a background browser belongs, unless the user is watching.
        // Compared as a std::vector: Qt 6.4 compares two empty QLists with a null memcmp.
        const std::vector<bool> calls(take.browser->watchingCalls.begin(), take.browser->watchingCalls.end());
        EXPECT_EQ(calls, watching ? std::vector<bool>() : std::vector<bool>({ false }));
        // Twelve attempts have eleven waits between them, 3.3 s in all, as the successful last one
        // is not followed by a wait. The tolerance allows for rounding when 0.3 is added up.
        EXPECT_NEAR(take.rig.clock.elapsed(), 11 * 0.3, 1e-9);
    }
}

TEST(WindowTakeTest, AWindowNeverListedFailsAfterThirtyAttempts)
{
    TakeStart take;
    take.rig.listBrowserFromAttempt = -1;
    const auto outcome = take.start();
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(errorMessage(outcome.error),
        "No display is available to record. Check Screen Recording permission in your system settings.");
    EXPECT_EQ(take.rig.listings, 30);
    // Thirty waits for thirty attempts: here the last failed attempt is followed by a wait as
    // well, 9 s in all.
    EXPECT_NEAR(take.rig.clock.elapsed(), 30 * 0.3, 1e-9);
    // A start that fails after the move ends with the window moved "out", and the move to the
    // corner is not repeated in the later attempts.
    EXPECT_EQ(take.rig.browsers->calls.last(), "out");
    EXPECT_EQ(take.rig.browsers->calls.count("corner"), 1);
    EXPECT_TRUE(take.rig.recorders.isEmpty());
}

TEST(WindowTakeTest, AFailedListingOrRecorderEndsTheStart)
{
    {
        TakeStart take;
        take.rig.listingFailure = RecordingError::failed("The X server went away.");
        const auto outcome = take.start();
        EXPECT_EQ(errorMessage(outcome.error), "The X server went away.");
        // The failure ends the start at the first attempt instead of being retried. The window had
        // not been moved yet, so there is no "out" call either.
        EXPECT_EQ(take.rig.listings, 0);
        EXPECT_EQ(take.rig.browsers->calls, QStringList({ "back" }));
    }
    {
        TakeStart take;
        // Attempts count from zero, so 9 is the tenth, the first one after the move. The recorder
        // then fails with a moved window that has to be dealt with.
        take.rig.listBrowserFromAttempt = 9; // moved first
        take.rig.recorderFailure = RecordingError::failed("The window is gone.");
        const auto outcome = take.start();
        EXPECT_EQ(errorMessage(outcome.error), "The window is gone.");
        EXPECT_EQ(take.rig.browsers->calls.last(), "out");
        EXPECT_EQ(take.browser->watchingCalls, QList<bool>({ false }));
    }
}

TEST(WindowTakeTest, TheRecordingClockStartsAtTheRecordersFirstFrame)
{
    TakeStart take;
    // Moves the clock off zero before the start, so a recording clock that simply passed on the
    // current time would read 7.5 instead of 0. The numbers used are exact in binary, so plain
    // equality works.
    take.rig.clock.advance(7.5);
    const auto outcome = take.start();
    ASSERT_TRUE(outcome.value);
    const auto clock = take.runner->recordingClock(*outcome.value->recorder);
    EXPECT_EQ(clock(), 0);
    take.rig.clock.advance(1.25);
    EXPECT_EQ(clock(), 1.25);
}

TEST(WindowTakeTest, WaitUntilElapsedLooksEvery30ms)
{
    struct Case {
        double seconds;
        double sinceAgo; // how long ago the moment was
        double needed; // the wait still due; it ends at the first look at or past it
    };
    const std::vector<Case> cases {
        { -1, 0, 0 },
        { 0.5, 1.0, 0 }, // already past: no sleep at all
        { 0.1, 0, 0.1 },
        { 1.0, 0.4, 0.6 },
    };
    for (const Case& c : cases) {
        TakeStart take;
        // Gives the clock some past, so that a moment up to 1 s ago can lie in it.
        take.rig.clock.advance(10);
        const double since = take.runner->hostNow() - c.sinceAgo;
        const double before = take.rig.clock.elapsed();
        runOnClock(take.rig.clock, take.runner->waitUntilElapsed(c.seconds, since));
        const double waited = take.rig.clock.elapsed() - before;
        // Exactly zero, since even a single 30 ms sleep would show up here.
        if (c.needed == 0) {
            EXPECT_EQ(waited, 0) << c.seconds;
        } else {
            // The wait may overrun by less than one look. For 0.1 s the looks come at 0.03, 0.06,
            // 0.09 and 0.12 s, so it ends at 0.12 s, below the limit of 0.13 s. The 1e-9 covers
            // rounding.
            EXPECT_GE(waited, c.needed - 1e-9) << c.seconds;
            EXPECT_LT(waited, c.needed + 0.03 + 1e-9) << c.seconds;
        }
    }
}

TEST(CursorTrackTest, AGlideEasesToItsTargetEvery16ms)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    // The track reads its time through this function, which refers to the local clock, so the
    // clock must outlive the track. Making the track already records one sample at its starting
    // point.
    CursorTrack track([&clock] { return clock.elapsed(); });
    ASSERT_EQ(track.samples().size(), 1u);
    EXPECT_EQ(track.samples()[0], (CursorSample { 0, 0.5, 0.55 }));

    runOnClock(clock, track.glide(QPointF(0.2, 0.3), 0.75));
    const std::vector<CursorSample>& samples = track.samples();
    // One sample at once, then one per 16 ms until 0.75 s has passed (the 47th step, 0.752 s).
    EXPECT_EQ(samples.size(), 1u + 48u);
    EXPECT_EQ(samples[1], (CursorSample { 0, 0.5, 0.55 }));
    EXPECT_NEAR(samples.back().t, 0.752, 1e-9);
    // The last step falls 2 ms after the 0.75 s are over, yet the position must be exactly the
    // target.
    EXPECT_EQ(samples.back().x, 0.2);
    EXPECT_EQ(samples.back().y, 0.3);
    EXPECT_EQ(track.position(), QPointF(0.2, 0.3));
    EXPECT_DOUBLE_EQ(CursorTrack::easing(1), 1);
    // A quarter of the time covers one sixteenth of the way, and three quarters leave one
    // sixteenth to go, so the slow start and the slow end mirror each other.
    EXPECT_DOUBLE_EQ(CursorTrack::easing(0.25), 0.0625);
    EXPECT_DOUBLE_EQ(CursorTrack::easing(0.75), 0.9375);
    for (size_t i = 1; i < samples.size(); ++i) {
        EXPECT_GE(samples[i].t, samples[i - 1].t);
        // x runs from 0.5 down to 0.2, so it must never grow. Equal neighbours are allowed, as the
        // first two samples share both time and place.
        EXPECT_LE(samples[i].x, samples[i - 1].x);
    }

    // A sample at exactly half the time lies half way: a 32 ms glide samples at 0, 16 and 32 ms.
    CursorTrack halfway([&clock] { return clock.elapsed(); });
    const double start = clock.elapsed();
    runOnClock(clock, halfway.glide(QPointF(0.2, 0.3), 0.032));
    ASSERT_EQ(halfway.samples().size(), 4u);
    // Index 0 is the sample from making the track and index 1 the glide's first, so index 2 is the
    // one at 16 ms. Half way from 0.5 to 0.2 is 0.35, and from 0.55 to 0.3 it is 0.425.
    EXPECT_DOUBLE_EQ(halfway.samples()[2].t - start, 0.016);
    EXPECT_NEAR(halfway.samples()[2].x, 0.35, 1e-12);
    EXPECT_NEAR(halfway.samples()[2].y, 0.425, 1e-12);

    // A glide to where the pointer is still leaves its samples.
    const size_t before = samples.size();
    runOnClock(clock, track.glide(QPointF(0.2, 0.3), 0.1));
    // At 16 ms a step, 0.1 s takes seven steps after the immediate sample, eight samples in all,
    // well over the five asked for.
    EXPECT_GT(track.samples().size(), before + 5);
    EXPECT_EQ(track.samples().back().x, 0.2);
    track.sample();
    EXPECT_EQ(track.samples().back(), (CursorSample { clock.elapsed(), 0.2, 0.3 }));
}

} // namespace
} // namespace tavelo::test
