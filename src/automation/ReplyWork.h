#pragma once

#include "core/JobQueue.h"

#include <QtGlobal>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <type_traits>

namespace tavelo {

// Replies up to this many bytes or characters are read where they arrive.
inline constexpr qsizetype kReplyReadInPlace = 64 * 1024;

// Runs `job`, the text work on a planner's reply of `replySize`: in place for a reply of a few
// kilobytes, which is read faster than a thread hop; on the worker pool for a longer one, which
// would hold up the window. A reply may be as long as the planners' reply limit.
template <typename Job> QCoro::Task<std::invoke_result_t<Job>> workOnReply(qsizetype replySize, Job job)
{
    if (replySize <= kReplyReadInPlace) co_return job();
    auto working = runOnWorkerPool(std::move(job));
    co_return co_await working;
}

} // namespace tavelo
