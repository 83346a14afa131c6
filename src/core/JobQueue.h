#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace tavelo {

// Worker threads of our own, named after their role, that run posted jobs. With one thread the jobs
// run one at a time in the order they were posted (a serial queue); with more, as threads come
// free. Threads start when work arrives, up to the limit, and stay for the queue's life.
//
// Jobs are handed over with standard threads, a mutex and a condition variable rather than
// QThreadPool, whose internal locks ThreadSanitizer cannot see in an uninstrumented Qt: a race
// between a job and its caller then shows up instead of hiding among false reports.
class JobQueue {
public:
    explicit JobQueue(QByteArray name, int threads = 1);
    // Runs what is still queued, then ends the threads.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // The process's shared pool ("quillboard.worker", one thread per core) for work that needs no
    // order of its own: analyses, composition building, transcription, exports.
    static JobQueue& workerPool();

    void post(std::function<void()> job);

    // Posts `job` and returns at once. The future carries what the job returns, or the exception it
    // threw, rethrown unchanged when the result is asked for.
    template <typename Job> auto run(Job job) -> QFuture<std::invoke_result_t<Job>>
    {
        using Result = std::invoke_result_t<Job>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        post([promise, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    job();
                else
                    promise->addResult(job());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // The same for a job that reports progress or watches for cancellation through the promise it
    // is handed: `job(QPromise<void>&)`.
    template <typename Job> QFuture<void> runWithPromise(Job job)
    {
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> future = promise->future();
        promise->start();
        post([promise, job = std::move(job)]() mutable {
            try {
                job(*promise);
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

private:
    void work();

    const QByteArray name_;
    const int maxThreads_;
    std::mutex lock_;
    std::condition_variable wake_;
    // Guarded by lock_.
    std::deque<std::function<void()>> jobs_;
    int idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Runs `job` on the shared worker pool: see JobQueue::run.
template <typename Job> auto runOnWorkerPool(Job job)
{
    return JobQueue::workerPool().run(std::move(job));
}

} // namespace tavelo
