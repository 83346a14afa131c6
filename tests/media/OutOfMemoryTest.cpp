// Drawing that runs out of memory fails its frame with a message instead of ending the
// application. This binary replaces the global allocation functions so that a test can make large
// allocations fail; nothing else runs in it.

#include "media/FrameCompositor.h"
#include "media/MediaError.h"
#include "render/RenderSnapshot.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>

namespace {

// Allocations of more bytes than this fail while it is not 0.
std::atomic<std::size_t> failAbove { 0 };

void* allocate(std::size_t size)
{
    const std::size_t limit = failAbove.load(std::memory_order_relaxed);
    if (limit != 0 && size > limit) throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

using namespace tavelo;

TEST(OutOfMemory, AFrameThatCannotBeDrawnFailsWithAMessage)
{
    // The screen's shadow is blurred in working memory of more than a megabyte; that is refused.
    RecordingMeta meta;
    meta.pixelWidth = 1280;
    meta.pixelHeight = 720;
    meta.scale = 1;
    meta.duration = 10;
    EditSettings settings;
    settings.segments = { Segment { QUuid::createUuid(), 0, 10 } };
    settings.overlayMode = OverlayMode::none;
    auto box = std::make_shared<SnapshotBox>(RenderSnapshot(meta, settings, {}, 10));
    auto instruction = std::make_shared<RenderInstruction>(10, box, 1, std::nullopt);
    QImage screen(1280, 720, QImage::Format_RGB32);
    screen.fill(Qt::darkCyan);
    CompositionRequest request { instruction, 1.0, QSize(1920, 1080), {}, { 1 } };
    request.sources.frames[1] = screen;

    failAbove = 1u << 20;
    std::optional<MediaError> thrown;
    try {
        FrameCompositor::renderRequest(request);
    } catch (const MediaError& error) {
        thrown = error;
    } catch (...) {
        ADD_FAILURE() << "another exception than MediaError";
    }
    ASSERT_TRUE(thrown);
    EXPECT_FALSE(thrown->message().isEmpty());

    // Through a compositor's queue (the preview's path) it arrives as the frame's error.
    std::promise<std::optional<MediaError>> delivered;
    {
        FrameCompositor compositor;
        compositor.startRequest(
            request, [&](QImage, std::optional<MediaError> error) { delivered.set_value(error); });
    }
    failAbove = 0;
    const std::optional<MediaError> error = delivered.get_future().get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), thrown->message());

    // With memory again, the same frame is drawn.
    EXPECT_EQ(FrameCompositor::renderRequest(request).size(), QSize(1920, 1080));
}
