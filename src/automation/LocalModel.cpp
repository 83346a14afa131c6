#include "automation/LocalModel.h"

#include "net/PlannerError.h"

namespace tavelo {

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

QCoro::Task<std::shared_ptr<LocalModelContainer>> LocalModel::ensureLoaded(const LocalModelCatalog& catalog)
{
    const LocalModelEntry model = localModelInUse(catalog);
    // A copy: QCoro's co_return moves from a non-const lvalue, which would empty the holder.
    if (container_ && loadedID_ == model.id) co_return std::shared_ptr<LocalModelContainer>(container_);
    throw PlannerError::unavailable(
        QStringLiteral("Tavelo AI needs a Mac with Apple silicon (M1 or later)."));
}

std::optional<LocalModelEntry> chosenLocalModel(const LocalModelCatalog& catalog)
{
    const QString forced = qEnvironmentVariable("TAVELO_LOCAL_MODEL");
    if (forced != QLatin1String("2b") && forced != QLatin1String("4b") && forced != QLatin1String("9b")) {
        return std::nullopt;
    }
    const QString name = QStringLiteral("Qwen3.5 ") + forced.toUpper();
    for (const LocalModelEntry& entry : catalog.catalog()) {
        if (entry.name == name) return entry;
    }
    return std::nullopt;
}

LocalModelEntry localModelInUse(const LocalModelCatalog& catalog)
{
    if (std::optional<LocalModelEntry> forced = chosenLocalModel(catalog)) return *forced;
    return catalog.activeModel();
}

bool isLocalModelReady(const LocalModelCatalog& catalog)
{
    return catalog.isReady(localModelInUse(catalog).id);
}

} // namespace tavelo
