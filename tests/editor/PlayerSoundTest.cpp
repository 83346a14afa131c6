#include "EditorTestSupport.h"

#include "editor/PreviewPlayer.h"
#include "media/CompositionBuilder.h"
#include "media/VideoComposition.h"
#include "render/RenderSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelo;
using namespace tavelo::test;

namespace {

// The real player on the system clock, its sound going to the test session's audio output.
TEST(PlayerSoundTest, PlaysASecondWithFramesInOrderAndSound)
{
    EditorRecording recording;
    ASSERT_TRUE(recording.ok);
    EditSettings settings;
    usePlainLook(settings);
    settings.segments = keptSegments({ { 0, 10 } });
    const BuiltComposition built = buildCompositionBlocking(recording.project, settings.segments);
    auto box = std::make_shared<SnapshotBox>(
        RenderSnapshot(recording.project.meta, settings, {}, built.movieDuration, recording.project.folder));

    PreviewPlayer player(Clock::shared(), PreviewPlayer::Options { true, 2 });
    player.replaceItem(built, makeVideoComposition(built, box, 60, QSizeF(kFixtureWidth, kFixtureHeight)));

    struct Shown {
        double time;
        int number;
    };
    std::vector<Shown> shown;
    QObject::connect(&player, &PreviewPlayer::frameReady, [&] {
        shown.push_back({ player.latestFrameTime(), frameNumber(player.latestFrame()) });
    });
    player.seek(3);
    player.play();
    // An idle null sink may take a couple of seconds to start consuming: wait for a second of sound.
    ASSERT_TRUE(spinUntil([&] { return player.currentTime() >= 4.0; }, 30000));
    player.pause();

    const PreviewPlayer::Statistics statistics = player.statistics();
    EXPECT_TRUE(statistics.pacedByAudio);
    // The tone was heard (a busy machine may leave short gaps, which the output fills with silence).
    EXPECT_GE(statistics.audioFrames, 48000 / 4);
    EXPECT_GT(statistics.audioPeak, 0.2f);

    // Up to 60 frames; a busy machine drops some rather than falling behind the sound.
    ASSERT_GE(shown.size(), 15u);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GT(shown[i].time, shown[i - 1].time) << "frame " << i;
        EXPECT_GE(shown[i].number, shown[i - 1].number) << "frame " << i;
    }
    for (const Shown& frame : shown)
        EXPECT_EQ(frame.number, int(std::floor(frame.time * kFixtureFPS + 1e-6))) << "at " << frame.time;
}

} // namespace
