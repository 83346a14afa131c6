#pragma once

#include "voice/LocalModelCatalog.h"
#include "voice/ModelStatus.h"

#include <QString>

namespace tavelo {

// Where the models live on disk: the application's models root (one folder per model, with the
// markers ".partial" and ".complete"), the hidden ".incoming" folder of files in flight (on the same
// file system, so placing a file is one rename), and the hub client's own cache.
class ModelFolders {
public:
    ModelFolders(QString modelsRoot, QString hubCacheRoot);

    // The XDG data folder + "/Tavelo/Models".
    static QString defaultModelsRoot();
    // The home folder + "/.cache/huggingface/hub".
    static QString defaultHubCacheRoot();
    // The id with every "/" replaced by "--".
    static QString folderName(const QString& id);

    const QString& modelsRoot() const { return modelsRoot_; }
    const QString& hubCacheRoot() const { return hubCacheRoot_; }

    QString folder(const LocalModelEntry& model) const;
    // The model's folder in the hub cache: "models--" + folderName(id).
    QString hubCacheFolder(const LocalModelEntry& model) const;
    QString incomingFolder() const;
    // The file a transfer of this model writes to until it is placed.
    QString incomingPath(const LocalModelEntry& model) const;

    // The folder holding the ready model: the model folder when it holds ".complete", else a
    // non-hidden revision folder of the hub cache holding "config.json" and, directly inside, a
    // ".safetensors" file; empty when none.
    QString readyFolder(const LocalModelEntry& model) const;
    // Sum of the sizes of the files directly in the model folder (0 when it cannot be listed).
    qint64 downloadedBytes(const LocalModelEntry& model) const;

    // The status of every catalogue model as the disk shows it: ready when readyFolder() finds one,
    // else not downloaded; then paused (at downloadedBytes(), of the model's size) whenever the
    // folder holds ".partial".
    ModelStatusMap startupStatuses() const;

private:
    QString modelsRoot_;
    QString hubCacheRoot_;
};

} // namespace tavelo
