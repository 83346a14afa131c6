#include "render/SnapshotBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tavelo {
namespace {

// Generation g has every cursor and zoom value, the padding and the duration all derived from g,
// so a reader can tell whether what it got is one whole snapshot.
RenderSnapshot generation(int g)
{
    RecordingMeta meta;
    meta.duration = 5 + g % 7;
    meta.cursor = { { 0, g / 1000.0, g / 1000.0 } };
    EditSettings settings;
    settings.padding = g;
    settings.cursorSmoothing = 0;
    settings.zooms = { ZoomRegion { QUuid::createUuid(), 0, 100, 0.5, 0.5, 1.0 + g } };
    return RenderSnapshot(meta, settings, VoiceTrack {}, meta.duration);
}

bool isWhole(const RenderSnapshot& snapshot)
{
    const int g = int(snapshot.settings().padding);
    const auto count = std::size_t((5 + g % 7) * 60 + 2);
    if (snapshot.duration() != 5 + g % 7 || snapshot.cursorX().size() != count
        || snapshot.cameraScale().size() != count)
        return false;
    for (float x : snapshot.cursorX()) {
        if (x != float(g / 1000.0)) return false;
    }
    return snapshot.cameraScale().back() == float(1 + g);
}

TEST(SnapshotBox, HandsOverTheSnapshotItWasGiven)
{
    SnapshotBox box(generation(3));
    EXPECT_EQ(box.value().settings().padding, 3);
    box.setValue(generation(4));
    EXPECT_EQ(box.value().settings().padding, 4);
}

TEST(SnapshotBox, AFrozenCopyIsNotReachedByLaterEdits)
{
    SnapshotBox editor(generation(1));
    SnapshotBox exportBox(editor.value());
    editor.setValue(generation(2));
    EXPECT_EQ(exportBox.value().settings().padding, 1);
    EXPECT_TRUE(isWhole(exportBox.value()));
}

TEST(SnapshotBox, ReadersSeeWholeSnapshotsWhileItIsReplaced)
{
    constexpr int kGenerations = 300;
    std::vector<RenderSnapshot> prepared;
    for (int g = 0; g < kGenerations; ++g)
        prepared.push_back(generation(g));

    // Held as the video composition holds it: shared by the editor and the render threads.
    const auto box = std::make_shared<SnapshotBox>(prepared[0]);
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::atomic<int> reads { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            int last = 0;
            while (!done.load()) {
                const RenderSnapshot snapshot = box->value();
                const int g = int(snapshot.settings().padding);
                if (!isWhole(snapshot) || g < last) torn.fetch_add(1);
                last = g;
                reads.fetch_add(1);
            }
        });
    }
    // The writer drops its own references as it goes, so the last holder of an old snapshot is
    // often a reader, which frees it on its own thread.
    for (int g = 1; g < kGenerations; ++g) {
        box->setValue(std::move(prepared[std::size_t(g)]));
        prepared[std::size_t(g)] = RenderSnapshot();
        if (g % 16 == 0) std::this_thread::yield();
    }
    while (reads.load() < 200)
        std::this_thread::yield();
    done = true;
    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(box->value().settings().padding, kGenerations - 1);
}

} // namespace
} // namespace tavelo
