#include "core/JobQueue.h"

#include "core/ThreadName.h"

#include <algorithm>

namespace tavelo {

JobQueue::JobQueue(QByteArray name, int threads)
    : name_(std::move(name))
    , maxThreads_(std::max(threads, 1))
{
}

JobQueue::~JobQueue()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

JobQueue& JobQueue::workerPool()
{
    static JobQueue pool(
        QByteArrayLiteral("quillboard.worker"), std::max(2, int(std::thread::hardware_concurrency())));
    return pool;
}

void JobQueue::post(std::function<void()> job)
{
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
        if (idle_ < int(jobs_.size()) && int(threads_.size()) < maxThreads_)
            threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
}

void JobQueue::work()
{
    nameCurrentThread(name_.constData());
    std::unique_lock guard(lock_);
    for (;;) {
        ++idle_;
        wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        guard.unlock();
        job();
        job = nullptr; // what the job holds goes before the next one starts
        guard.lock();
    }
}

} // namespace tavelo
