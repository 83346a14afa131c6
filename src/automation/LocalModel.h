#pragma once

#include "automation/LocalModelContainer.h"
#include "voice/LocalModelCatalog.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavelo {

// The one holder of the loaded local model, on the GUI thread. Nothing loads a model on Linux
// (there is no runtime for it); the holder still keeps what a load would set, so the planner and
// the auto demo treat it the same way everywhere.
class LocalModel : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { downloading, failed, notDownloaded, loading, ready };
        Kind kind = Kind::notDownloaded;
        double progress = 0; // downloading
        QString message; // failed

        bool operator==(const State& other) const = default;
    };

    static LocalModel& shared();
    LocalModel() = default;

    State state() const { return state_; }
    void setState(const State& state);

    std::shared_ptr<LocalModelContainer> container() const { return container_; }
    std::optional<QString> loadedID() const { return loadedID_; }
    // Set and cleared together.
    void setLoaded(std::shared_ptr<LocalModelContainer> container, const QString& id);
    void release();

    // The container holding the model the planner is to use (see localModelInUse()), or throws
    // PlannerError `unavailable` with the Apple-silicon message. A container holding another
    // model is not replaced here.
    QCoro::Task<std::shared_ptr<LocalModelContainer>> ensureLoaded(const LocalModelCatalog& catalog);

signals:
    void stateChanged();

private:
    State state_;
    std::shared_ptr<LocalModelContainer> container_;
    std::optional<QString> loadedID_;
};

// The catalogue model forced by TAVELO_LOCAL_MODEL: exactly "2b", "4b" or "9b" give the entry
// named "Qwen3.5 2B", "Qwen3.5 4B" or "Qwen3.5 9B"; anything else gives nothing.
std::optional<LocalModelEntry> chosenLocalModel(const LocalModelCatalog& catalog);
// The model the local planner uses: the forced one, else the store's active model.
LocalModelEntry localModelInUse(const LocalModelCatalog& catalog);
// Whether the model the planner uses is ready on disk.
bool isLocalModelReady(const LocalModelCatalog& catalog);

} // namespace tavelo
