#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavelo {

// A serial queue: one worker thread, named after the queue's label, that runs the submitted work
// one item at a time in the order it was submitted. Destroying the queue runs what is queued, then
// stops the thread.
class SerialQueue {
public:
    explicit SerialQueue(QByteArray label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void submit(std::function<void()> work);

private:
    void run();

    QByteArray label_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tavelo
