#include "voice/ModelCatalog.h"

namespace tavelo {

const QList<LocalModelEntry>& modelCatalog()
{
    static const QList<LocalModelEntry> catalog {
        { QStringLiteral("mlx-community/Qwen3.5-2B-4bit"), QStringLiteral("Qwen3.5 2B"), 1'720'000'000, 8,
            QStringLiteral("Smallest and fastest. Good for site tours and short, simple flows."),
            { QStringLiteral("Fastest"), QStringLiteral("Sees screenshots"), QStringLiteral("1.7 GB") } },
        { QStringLiteral("mlx-community/Qwen3.5-4B-MLX-4bit"), QStringLiteral("Qwen3.5 4B"), 3'030'000'000, 8,
            QStringLiteral("Balanced. Plans multi-step tutorials and runs well on 8 GB Macs."),
            { QStringLiteral("Best for 8 GB Macs"), QStringLiteral("Sees screenshots"),
                QStringLiteral("3 GB") } },
        { QStringLiteral("mlx-community/Qwen3.5-9B-4bit"), QStringLiteral("Qwen3.5 9B"), 5'950'000'000, 16,
            QStringLiteral("Most capable. Follows long, complex flows best. Needs 16 GB of memory."),
            { QStringLiteral("Best results"), QStringLiteral("Sees screenshots"), QStringLiteral("6 GB") } },
    };
    return catalog;
}

const LocalModelEntry* catalogModel(const QString& id)
{
    for (const LocalModelEntry& model : modelCatalog()) {
        if (model.id == id) return &model;
    }
    return nullptr;
}

LocalModelEntry recommendedModel(int memoryGB)
{
    return modelCatalog().at(memoryGB < 16 ? 1 : 2);
}

LocalModelEntry activeModel(const QString& selectedID, const ModelStatusMap& status, int memoryGB)
{
    const auto isReady
        = [&status](const QString& id) { return status.value(id).is(ModelStatus::Kind::ready); };
    if (const LocalModelEntry* selected = catalogModel(selectedID); selected && isReady(selected->id)) {
        return *selected;
    }
    const LocalModelEntry recommended = recommendedModel(memoryGB);
    if (isReady(recommended.id)) return recommended;
    for (const LocalModelEntry& model : modelCatalog()) {
        if (isReady(model.id)) return model;
    }
    return recommended;
}

} // namespace tavelo
