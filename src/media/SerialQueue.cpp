/*
 * Runs work on one thread: submit() appends an item under the lock and wakes the worker, which
 * takes items from the front.
 */
#include "media/SerialQueue.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace tavelo {

// The thread starts here and uses the lock and the deque at once, so `thread_` must stay the last
// member declared.
SerialQueue::SerialQueue(QByteArray label)
    : label_(std::move(label))
    , thread_([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::submit(std::function<void()> work)
{
    {
        std::lock_guard lock(lock_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::run()
{
    // Linux keeps 15 characters of a thread's name.
    char name[16] = {};
    std::memcpy(name, label_.constData(), std::min<size_t>(size_t(label_.size()), sizeof name - 1));
    pthread_setname_np(pthread_self(), name);
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            // Items still queued at destruction are run before the worker leaves.
            if (work_.empty()) return;
            work = std::move(work_.front());
            work_.pop_front();
        }
        // Runs unlocked, so work may itself call submit().
        work();
    }
}

} // namespace tavelo
