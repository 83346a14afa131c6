#pragma once

#include "autodemo/DemoTake.h"

#include <memory>

namespace tavelo {

class LocalModelHolder;

// The takes of a real run: the task run (TaskTake) and the site tour (TourTake).
class RecordedTakes final : public DemoTakes {
public:
    // The tour drops `localModel` before recording when the run's planner is the local one.
    explicit RecordedTakes(std::shared_ptr<LocalModelHolder> localModel);

    QCoro::Task<AutoDemoTake> recordTaskTake(AutoDemoRunner& runner, TakeInputs inputs) override;
    QCoro::Task<AutoDemoTake> recordTourTake(AutoDemoRunner& runner, TakeInputs inputs) override;

private:
    std::shared_ptr<LocalModelHolder> localModel_;
};

} // namespace tavelo
