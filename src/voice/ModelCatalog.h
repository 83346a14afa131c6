#pragma once

#include "voice/LocalModelCatalog.h"
#include "voice/ModelStatus.h"
#include "voice/RepositoryListing.h"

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

// The files of a model's repository listing that make the model. A GGUF repository lists the model
// in many quantisations and its vision projector in several precisions: of these, the model file
// in Q4_K_M and the projector in F16 ("mmproj…F16….gguf"). From a repository without GGUF files,
// every listed file.
QList<RepositoryFile> modelFilesToFetch(const QList<RepositoryFile>& listed);
// Whether `fileName` is a GGUF model file the catalogue fetches (the Q4_K_M one), not a projector.
bool isFetchedModelFile(const QString& fileName);
// Whether `fileName` is a vision projector ("mmproj….gguf"), and the F16 one the catalogue fetches.
bool isProjectorFile(const QString& fileName);
bool isFetchedProjectorFile(const QString& fileName);

} // namespace tavelo
