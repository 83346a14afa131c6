#pragma once

#include "voice/LocalModelCatalog.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavelo {

// What a run with the local planner needs of the local model and the model store: which model the
// planner uses, its download progress, loading it, and dropping it after the run.
class LocalModelHolder {
public:
    virtual ~LocalModelHolder() = default;

    // The model forced by TAVELO_LOCAL_MODEL, else the store's active model.
    virtual LocalModelEntry modelInUse() const = 0;
    virtual bool isReady() const = 0;
    // The store's progress line for a model being downloaded or paused; nothing otherwise.
    virtual std::optional<QString> progressText(const QString& id) const = 0;
    // Returns once the model is loaded; throws the loading error otherwise.
    virtual QCoro::Task<void> ensureLoaded() = 0;
    // Drops the loaded model, so its memory returns to the system.
    virtual void release() = 0;
};

} // namespace tavelo
