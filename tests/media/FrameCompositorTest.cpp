/*
 * Feeds the compositor good and broken requests and checks the frames, errors and log lines that
 * come back. A recording is cut into a composition, whose single instruction holds the snapshot
 * box; a request pairs that instruction with source frames and is answered by callback. The log
 * switch is shared by all compositors, so the helper that turns it on also turns it off, or later
 * tests would see its lines.
 */
#include "MediaEngineFixture.h"

#include "media/CompositionBuilder.h"
#include "media/FrameCompositor.h"
#include "media/MediaReader.h"
#include "media/VideoComposition.h"
#include "render/RenderSnapshot.h"

#include <gtest/gtest.h>

#include <future>

using namespace tavelo;
using namespace tavelo::test;

namespace {

std::shared_ptr<SnapshotBox> boxFor(
    const Project& project, const BuiltComposition& built, const std::vector<Segment>& kept)
{
    EditSettings settings;
    settings.segments = kept;
    settings.captionsEnabled = false;
    return std::make_shared<SnapshotBox>(
        RenderSnapshot(project.meta, settings, {}, built.movieDuration, project.folder));
}

// Composes the frames at `times` through a compositor's queue with "--render" on, and returns what
// it printed.
std::string renderLines(const FixtureRecording& recording, const std::vector<double>& times)
{
    // Output 0–2 s shows source 0–2, output 2–3 shows 5–6, and output 3–5 shows 8–10.
    const std::vector<Segment> kept = segments({ { 0, 2 }, { 5, 6 }, { 8, 10 } });
    const BuiltComposition built = buildCompositionBlocking(recording.project, kept);
    const VideoComposition video
        = makeVideoComposition(built, boxFor(recording.project, built, kept), 30, QSizeF(192, 108));
    MediaReader reader(built, MediaReader::Access::random);
    FrameCompositor::setRenderLogging(true);
    ::testing::internal::CaptureStdout();
    {
        FrameCompositor compositor;
        for (double t : times) {
            // The source frames are read here, before the request is queued, and travel inside it.
            CompositionRequest request { video.instruction, t, video.renderSize, reader.videoFrames(t),
                video.instruction->requiredSourceTrackIDs };
            compositor.startRequest(std::move(request), [](QImage frame, std::optional<MediaError> error) {
                EXPECT_FALSE(error);
                EXPECT_EQ(frame.size(), QSize(192, 108));
            });
        }
    } // the compositor finishes its queue before it goes
    // This has to wait until the queue is drained, or frames still in it could go unlogged.
    FrameCompositor::setRenderLogging(false);
    return ::testing::internal::GetCapturedStdout();
}

} // namespace

TEST(FrameCompositor, RenderLinesNameTheSourcesOfEachFrame)
{
    FixtureRecording withoutCamera(false, 10);
    ASSERT_TRUE(withoutCamera.ok);
    EXPECT_EQ(renderLines(withoutCamera, { 0, 1, 2.5 }),
        "RENDER frame: screen true camera false ids [1]\n"
        "RENDER frame: screen true camera false ids [1]\n"
        "RENDER frame: screen true camera false ids [1]\n");

    // The camera runs from 0.5 to 6.5 s of source time. Output 2.5 is source 5.5, inside that
    // span, and 3.5 is source 8.5, outside it. The ids list what the instruction requires, so 3
    // stays there even when no camera frame is found.
    FixtureRecording withCamera(true, 10);
    ASSERT_TRUE(withCamera.ok);
    // Output 0.2 falls before the camera started; 1 and 2.5 show it; 3.5 is past its end.
    EXPECT_EQ(renderLines(withCamera, { 0.2, 1, 2.5, 3.5 }),
        "RENDER frame: screen true camera false ids [1, 3]\n"
        "RENDER frame: screen true camera true ids [1, 3]\n"
        "RENDER frame: screen true camera true ids [1, 3]\n"
        "RENDER frame: screen true camera false ids [1, 3]\n");
}

TEST(FrameCompositor, NoLinesWithoutTheFlag)
{
    FixtureRecording recording(false, 2);
    ASSERT_TRUE(recording.ok);
    const BuiltComposition built = buildCompositionBlocking(recording.project, segments({ { 0, 2 } }));
    const VideoComposition video
        = makeVideoComposition(built, std::make_shared<SnapshotBox>(), 30, QSizeF(64, 36));
    ::testing::internal::CaptureStdout();
    // The call needs no compositor object, so there is no queue to wait for before the output is
    // read.
    FrameCompositor::renderRequest(CompositionRequest { video.instruction, 0, video.renderSize, {}, { 1 } });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(FrameCompositor, RequestWithoutRenderInstructionOrSizeFailsWithCodeOne)
{
    // Each request has one fault: the first lacks the instruction, the second has an empty size.
    const std::vector<CompositionRequest> bad {
        CompositionRequest { nullptr, 0, QSize(64, 36), {}, {} },
        CompositionRequest {
            std::make_shared<const RenderInstruction>(1, std::make_shared<SnapshotBox>(), 1, std::nullopt), 0,
            QSize(0, 0), {}, {} },
    };
    FrameCompositor compositor;
    for (const CompositionRequest& request : bad) {
        std::promise<std::optional<MediaError>> result;
        compositor.startRequest(request, [&](QImage frame, std::optional<MediaError> error) {
            EXPECT_TRUE(frame.isNull());
            result.set_value(error);
        });
        // Blocks until the callback has set the result, which also keeps `result`, captured by
        // reference, in scope for it.
        const std::optional<MediaError> error = result.get_future().get();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "Tavelo");
        EXPECT_EQ(error->code(), 1);
    }
}

TEST(FrameCompositor, VideoCompositionCarriesOneInstructionForTheWholeVideo)
{
    BuiltComposition built;
    // 600 ticks make a second, so 3000 must come out as a duration of 5.
    built.durationTicks = 3000;
    built.cameraTrack = 3;
    auto box = std::make_shared<SnapshotBox>();
    struct Case {
        int fps;
        double frameDuration;
    };
    // A rate of zero or less is treated as one frame per second, so there is no division by zero.
    for (const Case& c : std::vector<Case> { { 60, 1.0 / 60 }, { 0, 1 }, { -5, 1 } }) {
        const VideoComposition video = makeVideoComposition(built, box, c.fps, QSizeF(1280, 720));
        EXPECT_DOUBLE_EQ(video.frameDuration(), c.frameDuration);
        EXPECT_EQ(video.renderSize, QSize(1280, 720));
        ASSERT_TRUE(video.instruction);
        const RenderInstruction& instruction = *video.instruction;
        EXPECT_EQ(instruction.duration, 5);
        EXPECT_EQ(instruction.requiredSourceTrackIDs, (std::vector<int> { 1, 3 }));
        // Compares pointers: the instruction must hold the very box it was given, not a copy.
        EXPECT_EQ(instruction.box, box);
    }
}
