#include "automation/LocalModel.h"

#include "automation/PlannerError.h"

namespace tavelo {

namespace {

LocalModelCatalog* registeredCatalog = nullptr;

} // namespace

LocalModelCatalog* LocalModelCatalog::shared()
{
    return registeredCatalog;
}

void LocalModelCatalog::setShared(LocalModelCatalog* catalog)
{
    registeredCatalog = catalog;
}

LocalModel& LocalModel::shared()
{
    static LocalModel* model = new LocalModel; // lives as long as the process
    return *model;
}

void LocalModel::setState(const State& state)
{
    if (state_ == state) return;
    state_ = state;
    emit stateChanged();
}

void LocalModel::setLoaded(std::shared_ptr<LocalModelContainer> container, const QString& id)
{
    container_ = std::move(container);
    loadedID_ = id;
}

void LocalModel::release()
{
    container_.reset();
    loadedID_.reset();
}

QCoro::Task<std::shared_ptr<LocalModelContainer>> LocalModel::ensureLoaded()
{
    const std::optional<LocalModelEntry> model = localModelInUse();
    // A copy: QCoro's co_return moves from a non-const lvalue, which would empty the holder.
    if (model && container_ && loadedID_ == model->id)
        co_return std::shared_ptr<LocalModelContainer>(container_);
    throw PlannerError::unavailable(
        QStringLiteral("Tavelo AI needs a Mac with Apple silicon (M1 or later)."));
}

std::optional<LocalModelEntry> chosenLocalModel()
{
    const QString forced = qEnvironmentVariable("TAVELO_LOCAL_MODEL");
    if (forced != QLatin1String("2b") && forced != QLatin1String("4b") && forced != QLatin1String("9b")) {
        return std::nullopt;
    }
    const LocalModelCatalog* catalog = LocalModelCatalog::shared();
    if (!catalog) return std::nullopt;
    const QString name = QStringLiteral("Qwen3.5 ") + forced.toUpper();
    for (const LocalModelEntry& entry : catalog->catalog()) {
        if (entry.name == name) return entry;
    }
    return std::nullopt;
}

std::optional<LocalModelEntry> localModelInUse()
{
    if (std::optional<LocalModelEntry> forced = chosenLocalModel()) return forced;
    if (const LocalModelCatalog* catalog = LocalModelCatalog::shared()) return catalog->activeModel();
    return std::nullopt;
}

bool isLocalModelReady()
{
    const std::optional<LocalModelEntry> model = localModelInUse();
    const LocalModelCatalog* catalog = LocalModelCatalog::shared();
    return model && catalog && catalog->isReady(model->id);
}

} // namespace tavelo
