/*
 * Checks how the preview plays an edited recording: how recording time maps to time in the cut
 * video and back, which frame is shown, and what playing, changed cuts, undo and closing do to
 * both. Each test saves a list of kept pieces into the project, opens an editor on it and moves a
 * virtual clock by hand. Pictures arrive asynchronously, so tests spin until the wanted one is
 * there and then compare the frame number read from it with the one expected for that recording
 * time.
 */
#include "EditorTestSupport.h"

#include "editor/PreviewPlayer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelo;
using namespace tavelo::test;

namespace {

EditSettings plainLook(std::vector<Segment> kept)
{
    EditSettings settings;
    usePlainLook(settings);
    settings.segments = std::move(kept);
    return settings;
}

int shownFrameNumber(PreviewPlayer& player)
{
    return frameNumber(player.latestFrame());
}

// The source frame of the fixture movie (30 frames/s) shown at recording time t.
int movieFrameAt(double t)
{
    // The small addition keeps a product that rounding left just under a whole number from
    // dropping to the frame before. At t = 1.03 the product is 30.9, which gives frame 30.
    return int(std::floor(t * kFixtureFPS + 1e-6));
}

// Tests hold their editor in a local variable, so it is destroyed before the recording and the
// world it works with.
class PlaybackTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test's body, so no test runs on a recording
    // that could not be made.
    void SetUp() override { ASSERT_TRUE(recording.ok); }

    std::unique_ptr<EditorModel> openWith(std::vector<Segment> kept)
    {
        // Saved before the editor opens, so the cuts are in place from the start and no edit has
        // to be made for them.
        EXPECT_TRUE(saveEditSettings(recording.project, plainLook(std::move(kept))));
        return openEditor(recording.project, world.services());
    }

    // Waits for the player to show the frame drawn for `outputTime`.
    static bool waitForFrameAt(PreviewPlayer& player, double outputTime)
    {
        // The exact comparison of doubles holds because callers pass either the player's own
        // current time or a whole second. A wait that runs out returns false.
        return spinUntil(
            [&] { return !player.latestFrame().isNull() && player.latestFrameTime() == outputTime; });
    }

    // Lets virtual time run in steps of 1/30 s while playing, recording the playhead after each step.
    std::vector<double> playToTheEnd(EditorModel& editor)
    {
        std::vector<double> playhead;
        // Read before any events are processed, so frames presented earlier, while paused, cannot
        // end the wait below.
        const auto presented = editor.player().statistics().presentedFrames;
        // The clock starts once the first frame of the run is on screen.
        EXPECT_TRUE(spinUntil([&] { return editor.player().statistics().presentedFrames > presented; }));
        // The limit of 1000 steps, about 33 s of virtual time, ends the loop even if the player
        // never stops.
        for (int step = 0; step < 1000 && editor.isPlaying(); ++step) {
            world.clock.advance(1.0 / 30);
            QCoreApplication::processEvents();
            playhead.push_back(editor.sourceTime());
        }
        return playhead;
    }

    EditorRecording recording;
    EditorWorld world;
};

TEST_F(PlaybackTest, SeeksMapRecordingTimeThroughTheCuts)
{
    // `seekTo` and `playhead` are recording times, `output` is a time in the cut video. With 0–2
    // and 5–8 kept, seeking to 6 gives 2 + (6 - 5) = 3. A time before the first piece goes to its
    // start, one past the last piece to its end.
    struct Case {
        std::vector<std::pair<double, double>> kept;
        double seekTo;
        double output;
        double playhead;
    };
    const std::vector<Case> cases {
        { { { 0, 2 }, { 5, 8 } }, 3.0, 2.0, 5.0 }, // into a cut: the next piece, as the picture shows it
        { { { 0, 2 }, { 5, 8 } }, 6.0, 3.0, 6.0 },
        { { { 1, 3 } }, 0.5, 0.0, 1.0 },
        { { { 0, 2 }, { 5, 8 } }, 9.5, 5.0, 8.0 },
    };
    for (const Case& c : cases) {
        std::vector<Segment> kept;
        for (const auto& [start, end] : c.kept)
            kept.push_back(Segment { QUuid::createUuid(), start, end });
        auto editor = openWith(kept);
        editor->seek(c.seekTo);
        EXPECT_DOUBLE_EQ(editor->player().currentTime(), c.output) << "seek " << c.seekTo;
        EXPECT_DOUBLE_EQ(editor->sourceTime(), c.playhead) << "seek " << c.seekTo;
        // The next case writes its own cuts into the same project, so this editor is closed first.
        editor->close();
    }
}

TEST_F(PlaybackTest, TheEditedLengthIsTheSumOfTheKeptPieces)
{
    auto editor = openWith(keptSegments({ { 0, 2 }, { 5, 8 } }));
    EXPECT_DOUBLE_EQ(editor->editedDuration(), 5.0);
    EXPECT_DOUBLE_EQ(editor->player().duration(), 5.0);
}

TEST_F(PlaybackTest, ASeekShowsTheExactFrame)
{
    auto editor = openWith(keptSegments({ { 0, 4 }, { 6, 10 } }));
    // Recording times, including ones just before and after a frame's start and one across the cut.
    for (double t : { 0.0, 1.0, 1.0 + 0.9 / 30, 2.5, 7.2, 9.98 }) {
        editor->seek(t);
        // Past the cut the two times differ: recording time 7.2 is 4 + (7.2 - 6) = 5.2 in the cut
        // video. The wait needs the latter, the expected frame number the former.
        const double output = editor->player().currentTime();
        ASSERT_TRUE(waitForFrameAt(editor->player(), output)) << "seek " << t;
        EXPECT_EQ(shownFrameNumber(editor->player()), movieFrameAt(t)) << "seek " << t;
    }
}

TEST_F(PlaybackTest, WhilePlayingThePlayheadRunsInRecordingTimeAndJumpsTheCut)
{
    auto editor = openWith(keptSegments({ { 0, 2 }, { 5, 6 } }));
    QSignalSpy times(&editor->player(), &PreviewPlayer::timeChanged);
    editor->togglePlay();
    EXPECT_TRUE(editor->isPlaying());
    const std::vector<double> playhead = playToTheEnd(*editor);

    EXPECT_FALSE(editor->isPlaying());
    EXPECT_DOUBLE_EQ(editor->sourceTime(), 6.0);
    ASSERT_FALSE(playhead.empty());
    EXPECT_TRUE(std::is_sorted(playhead.begin(), playhead.end()));
    // The margin up to 2.04 allows slightly more than one step of 1/30 s beyond the start of the
    // cut.
    EXPECT_TRUE(std::none_of(playhead.begin(), playhead.end(), [](double t) { return t > 2.04 && t < 5.0; }));
    EXPECT_TRUE(std::any_of(playhead.begin(), playhead.end(), [](double t) { return t > 5.0 && t < 6.0; }));
    // Three seconds of edited video, reported every 1/30 s.
    EXPECT_NEAR(times.count(), 90, 3);
}

TEST_F(PlaybackTest, PlayingFramesFitTheViewAndThePausedFrameIsFullSize)
{
    auto editor = openWith(keptSegments({ { 0, 10 } }));
    PreviewPlayer& player = editor->player();
    // The 160 × 96 picture fitted into 81 × 60 would be 81 × 48.6; with even sides that becomes
    // the 80 × 48 expected while playing.
    player.setViewSize(QSize(81, 60));
    editor->seek(1);
    ASSERT_TRUE(waitForFrameAt(player, 1.0));
    EXPECT_EQ(player.latestFrame().size(), QSize(160, 96)) << "a paused frame";

    editor->togglePlay();
    ASSERT_TRUE(spinUntil([&] { return player.latestFrame().size() != QSize(160, 96); }));
    EXPECT_EQ(player.latestFrame().size(), QSize(80, 48)) << "even sides in the item's shape";
    // A quarter of a second, each frame given time to be drawn before the clock moves on.
    for (int i = 0; i < 15; ++i) {
        world.clock.advance(1.0 / 60);
        spinUntil([&] { return player.latestFrameTime() >= player.currentTime() - 1e-9; }, 2000);
    }
    // Fifteen steps of 1/60 s bring the player from 1.0 to about 1.25, so a frame later than 1.2
    // shows that drawing kept up.
    EXPECT_GT(player.latestFrameTime(), 1.2);
    editor->togglePlay();
    const double pausedAt = player.currentTime();
    EXPECT_TRUE(spinUntil([&] { return player.latestFrame().size() == QSize(160, 96); }));
    EXPECT_EQ(player.latestFrameTime(), pausedAt);
    EXPECT_EQ(shownFrameNumber(player), movieFrameAt(pausedAt));
}

TEST_F(PlaybackTest, PlayNearTheEndStartsAgainFromTheBeginning)
{
    struct Case {
        double from;
        double startsAt;
    };
    // 9.97 is 0.03 s from the end, less than one frame of 1/30 s, and starts over; 9.9 is 0.1 s
    // away and plays on from there.
    for (const Case c : { Case { 9.97, 0.0 }, Case { 10.0, 0.0 }, Case { 9.9, 9.9 }, Case { 4.0, 4.0 } }) {
        auto editor = openWith(keptSegments({ { 0, 10 } }));
        editor->seek(c.from);
        editor->togglePlay();
        EXPECT_TRUE(editor->isPlaying()) << "from " << c.from;
        // The virtual clock has not been advanced since play began, so the position is still
        // exactly the starting one.
        EXPECT_DOUBLE_EQ(editor->player().currentTime(), c.startsAt) << "from " << c.from;
        editor->togglePlay();
        EXPECT_FALSE(editor->isPlaying());
        editor->close();
    }
}

TEST_F(PlaybackTest, ChangingTheCutsKeepsPlayingOrPaused)
{
    for (const bool playing : { true, false }) {
        auto editor = openWith(keptSegments({ { 0, 10 } }));
        editor->seek(7);
        // Splits the recording into 0–7 and 7–10 and leaves the later piece selected: the deletion
        // below brings the length to 7, although the playhead has moved to 2 by then.
        editor->splitAtPlayhead();
        // The split reaches the built video only after a while, so the test waits for both pieces
        // before it goes on.
        ASSERT_TRUE(spinUntil([&] { return editor->built()->tracks.front().pieces.size() == 2; }));
        editor->seek(2);
        if (playing) editor->togglePlay();
        editor->deleteSelectedSegment();
        ASSERT_TRUE(spinUntil([&] { return editor->player().duration() == 7.0; }));
        EXPECT_EQ(editor->isPlaying(), playing);
        EXPECT_EQ(editor->player().isPlaying(), playing);
        EXPECT_DOUBLE_EQ(editor->sourceTime(), 2.0);
        editor->close();
    }
}

TEST_F(PlaybackTest, UndoingACutKeepsThePlayheadOrMovesItPastTheCut)
{
    auto editor = openWith(keptSegments({ { 0, 4 }, { 4, 6 }, { 6, 10 } }));
    // Cut 4–6 while the playhead is inside it: the player goes on where the next kept piece begins.
    editor->seek(5);
    editor->setSelectedSegment(editor->settings().segments[1].id);
    editor->deleteSelectedSegment();
    ASSERT_TRUE(spinUntil([&] { return editor->player().duration() == 8.0; }));
    EXPECT_DOUBLE_EQ(editor->player().currentTime(), 4.0);
    EXPECT_DOUBLE_EQ(editor->sourceTime(), 6.0);

    // In the cut video this is 4 + (7 - 6) = 5. After the undo the player must stand at 7, because
    // the recording time is what is kept, not the position in the cut video.
    editor->seek(7);
    editor->undo();
    ASSERT_TRUE(spinUntil([&] { return editor->player().duration() == 10.0; }));
    EXPECT_DOUBLE_EQ(editor->sourceTime(), 7.0);
    EXPECT_DOUBLE_EQ(editor->player().currentTime(), 7.0);
    ASSERT_TRUE(waitForFrameAt(editor->player(), 7.0));
    EXPECT_EQ(shownFrameNumber(editor->player()), movieFrameAt(7.0));
}

TEST_F(PlaybackTest, AClosedEditorDrawsNothingMore)
{
    // A closed editor can stay alive a while (its load still holds it as the application goes); its
    // picture worker must be done by then, since the process may already be tearing down what
    // drawing uses.
    auto editor = openWith(keptSegments({ { 0, 10 } }));
    editor->seek(2);
    ASSERT_TRUE(waitForFrameAt(editor->player(), 2.0));
    editor->close();
    const QImage last = editor->player().latestFrame();
    editor->seek(5);
    editor->player().play();
    // Here the wait is meant to run out: 300 ms pass without a new picture although the closed
    // editor was told to seek and play.
    EXPECT_FALSE(spinUntil([&] { return editor->player().latestFrame() != last; }, 300));
    EXPECT_EQ(editor->player().latestFrame(), last) << "the last frame stays";
}

TEST_F(PlaybackTest, ALookChangeRedrawsThePausedFrame)
{
    auto editor = openWith(keptSegments({ { 0, 10 } }));
    editor->seek(2);
    ASSERT_TRUE(waitForFrameAt(editor->player(), 2.0));
    const QImage before = editor->player().latestFrame();
    EditSettings next = editor->settings();
    next.backgroundKind = BackgroundKind::solid;
    next.solidColor = RGBA { 1, 0, 0, 1 };
    next.padding = 0.2;
    editor->setSettings(next);
    // The two advances, 0.019 s and then 0.002 s, bracket the delay of the redraw: nothing may
    // change after 19 ms, and the new picture must come once 21 ms have passed.
    world.clock.advance(0.019);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->player().latestFrame(), before) << "the redraw waits for the burst to end";
    world.clock.advance(0.002);
    ASSERT_TRUE(spinUntil([&] { return editor->player().latestFrame() != before; }));
    const QImage after = editor->player().latestFrame();
    // The padding leaves the background visible around the recording, so a pixel near the corner
    // shows the solid colour.
    EXPECT_EQ(after.pixelColor(1, 1), QColor(255, 0, 0));
}

} // namespace
