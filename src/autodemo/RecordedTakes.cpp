#include "autodemo/RecordedTakes.h"

#include "autodemo/TaskTake.h"
#include "autodemo/TourTake.h"

namespace tavelo {

RecordedTakes::RecordedTakes(std::shared_ptr<LocalModelHolder> localModel)
    : localModel_(std::move(localModel))
{
}

QCoro::Task<AutoDemoTake> RecordedTakes::recordTaskTake(AutoDemoRunner& runner, TakeInputs inputs)
{
    TaskTake take(runner, std::move(inputs));
    auto recording = take.record();
    co_return co_await std::move(recording);
}

QCoro::Task<AutoDemoTake> RecordedTakes::recordTourTake(AutoDemoRunner& runner, TakeInputs inputs)
{
    TourTake take(runner, std::move(inputs), localModel_);
    auto recording = take.record();
    co_return co_await std::move(recording);
}

} // namespace tavelo
