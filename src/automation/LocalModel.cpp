#include "automation/LocalModel.h"

#include "net/PlannerError.h"

#include <QCoro/QCoroSignal>

namespace tavelo {

LocalModel& LocalModel::shared()
{
    static LocalModel* model = new LocalModel; // lives as long as the process
    return *model;
}

LocalModel::LocalModel(Loader loader)
    : loader_(loader ? std::move(loader) : [](LocalModelFiles files) {
        return loadLlamaModelInBackground(std::move(files), localModelThreads());
    })
{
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
    if (state_.kind == State::Kind::ready) setState({});
}

QCoro::Task<std::shared_ptr<LocalModelContainer>> LocalModel::ensureLoaded(const LocalModelCatalog& catalog)
{
    const LocalModelEntry model = localModelInUse(catalog);
    while (state_.kind == State::Kind::loading)
        co_await qCoro(this, &LocalModel::stateChanged);
    // A copy: QCoro's co_return moves from a non-const lvalue, which would empty the holder.
    if (container_ && loadedID_ == model.id) co_return std::shared_ptr<LocalModelContainer>(container_);

    const QString folder = catalog.isReady(model.id) ? catalog.readyFolder(model) : QString();
    const std::optional<LocalModelFiles> files
        = folder.isEmpty() ? std::nullopt : findLocalModelFiles(folder);
    if (!files) {
        throw PlannerError::unavailable(model.name
            + QStringLiteral(" isn't downloaded yet. Download it in AI models, or choose another AI."));
    }
    // Two models at once may not fit in memory.
    release();
    setState({ State::Kind::loading, 0, {} });
    std::shared_ptr<LocalModelContainer> loaded;
    try {
        auto loading = loader_(*files);
        loaded = co_await std::move(loading);
    } catch (const PlannerError& error) {
        const QString message
            = QStringLiteral("Couldn't load ") + model.name + QStringLiteral(". ") + error.message();
        setState({ State::Kind::failed, 0, message });
        throw PlannerError::unavailable(message);
    } catch (...) {
        setState(
            { State::Kind::failed, 0, QStringLiteral("Couldn't load ") + model.name + QStringLiteral(".") });
        throw;
    }
    setLoaded(loaded, model.id);
    setState({ State::Kind::ready, 0, {} });
    co_return loaded;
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
