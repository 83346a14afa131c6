#include "render/ImageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tavelo;

namespace {

size_t oneByte(int)
{
    return 1;
}

} // namespace

// Threads that all want one picture at once (an export's composing threads on its first frames)
// get the one made by the first of them.
TEST(ImageCache, ThreadsWantingOnePictureAtOnceMakeItOnce)
{
    ImageCache<int, int> cache(8, 1024);
    std::atomic<int> made { 0 };
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::future<int>> results;
    for (int i = 0; i < 6; ++i) {
        results.push_back(std::async(std::launch::async, [&] {
            started.wait();
            return cache.findOrMake(
                7,
                [&] {
                    ++made;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return 42;
                },
                oneByte);
        }));
    }
    go.set_value();
    for (std::future<int>& result : results)
        EXPECT_EQ(result.get(), 42);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(cache.find(7), 42);
}

// A picture whose making failed is not waited for for ever: the failure reaches the thread that
// made it, and a thread waiting for it (or coming later) makes it itself.
TEST(ImageCache, AFailedMakingLeavesThePictureToTheNextThread)
{
    ImageCache<int, int> cache(8, 1024);
    std::promise<void> making;
    auto failing = std::async(std::launch::async, [&] {
        return cache.findOrMake(
            7,
            [&]() -> int {
                making.set_value();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                throw std::runtime_error("out of memory");
            },
            oneByte);
    });
    making.get_future().wait();
    EXPECT_EQ(cache.findOrMake(
                  7, [] { return 9; }, oneByte),
        9);
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_EQ(cache.find(7), 9);
}
