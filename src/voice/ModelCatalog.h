#pragma once

#include "voice/LocalModelCatalog.h"
#include "voice/ModelStatus.h"

#include <QList>

namespace tavelo {

// The three local language models, in catalogue order (2B, 4B, 9B). The local planner reads the
// same list through the model store.
const QList<LocalModelEntry>& modelCatalog();

// The catalogue entry with `id`, or null.
const LocalModelEntry* catalogModel(const QString& id);

// The model recommended for a machine with `memoryGB`: the 4B below 16 GB, else the 9B.
LocalModelEntry recommendedModel(int memoryGB);

// The model the local planner uses, first rule that gives one: the selected model when ready; the
// recommended model when ready; the first ready model in catalogue order; the recommended model
// whatever its status. A model without a status is not ready.
LocalModelEntry activeModel(const QString& selectedID, const ModelStatusMap& status, int memoryGB);

} // namespace tavelo
