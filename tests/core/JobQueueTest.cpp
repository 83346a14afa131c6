#include "core/JobQueue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tavelo;

namespace {

std::string currentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

struct JobFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(JobQueue, OneThreadRunsTheJobsInOrderOnANamedThreadOffTheCaller)
{
    std::vector<int> order;
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
    {
        JobQueue queue(QByteArrayLiteral("quillboard.a-very-long-label"));
        for (int i = 0; i < 50; ++i) {
            queue.post([&, i] {
                order.push_back(i); // unguarded on purpose: one thread, so no race
                names.push_back(currentThreadName());
                threads.push_back(std::this_thread::get_id());
            });
        }
    } // the destructor runs what is still queued
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[size_t(i)], i);
        EXPECT_EQ(names[size_t(i)], "quillboard.a-ve"); // Linux keeps 15 characters
        EXPECT_EQ(threads[size_t(i)], threads[0]);
    }
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(JobQueue, TheFutureCarriesTheValueOrTheExceptionUnchanged)
{
    JobQueue queue(QByteArrayLiteral("test.jobs"));
    QFuture<std::vector<int>> value = queue.run([] { return std::vector<int> { 1, 2, 3 }; });
    QFuture<int> failing = queue.run([]() -> int { throw JobFailure("the disk is full"); });
    std::atomic<bool> ran { false };
    QFuture<void> done = queue.run([&] { ran = true; });

    EXPECT_EQ(value.result(), (std::vector<int> { 1, 2, 3 }));
    try {
        failing.waitForFinished();
        ADD_FAILURE() << "no exception";
    } catch (const JobFailure& failure) {
        EXPECT_STREQ(failure.what(), "the disk is full");
    } catch (...) {
        ADD_FAILURE() << "the exception changed its type";
    }
    done.waitForFinished();
    EXPECT_TRUE(ran);
}

TEST(JobQueue, AJobWithItsPromiseReportsProgressAndSeesCancellation)
{
    JobQueue queue(QByteArrayLiteral("test.jobs"));
    std::atomic<bool> release { false };
    std::atomic<int> stepsAfterCancel { -1 };
    QFuture<void> job = queue.runWithPromise([&](QPromise<void>& promise) {
        promise.setProgressRange(0, 10);
        promise.setProgressValue(3);
        while (!release)
            std::this_thread::yield();
        int steps = 0;
        while (!promise.isCanceled() && steps < 1000000)
            ++steps;
        stepsAfterCancel = steps;
    });
    while (job.progressValue() != 3)
        std::this_thread::yield();
    EXPECT_EQ(job.progressMaximum(), 10);
    job.cancel();
    release = true;
    job.waitForFinished();
    EXPECT_EQ(stepsAfterCancel, 0);
}

TEST(JobQueue, ThePoolRunsJobsSideBySide)
{
    // Two jobs that each wait for the other can only finish on two threads at once.
    std::atomic<int> arrived { 0 };
    auto meet = [&] {
        ++arrived;
        while (arrived < 2)
            std::this_thread::yield();
        return currentThreadName();
    };
    QFuture<std::string> first = runOnWorkerPool(meet);
    QFuture<std::string> second = runOnWorkerPool(meet);
    EXPECT_EQ(first.result(), "quillboard.work");
    EXPECT_EQ(second.result(), "quillboard.work");
}

} // namespace
