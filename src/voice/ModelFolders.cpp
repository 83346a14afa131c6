#include "voice/ModelFolders.h"

#include "voice/ModelCatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace tavelo {

namespace {

bool isRevisionReady(const QString& revision)
{
    // A GGUF repository's revision: its Q4_K_M model file is there.
    const QStringList gguf = QDir(revision).entryList({ QStringLiteral("*.gguf") }, QDir::Files);
    if (std::any_of(gguf.begin(), gguf.end(), isFetchedModelFile)) return true;
    if (!QFileInfo::exists(revision + QStringLiteral("/config.json"))) return false;
    return !QDir(revision)
                .entryList({ QStringLiteral("*.safetensors") }, QDir::AllEntries | QDir::Hidden)
                .isEmpty();
}

} // namespace

ModelFolders::ModelFolders(QString modelsRoot, QString hubCacheRoot)
    : modelsRoot_(std::move(modelsRoot))
    , hubCacheRoot_(std::move(hubCacheRoot))
{
}

QString ModelFolders::defaultModelsRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Tavelo/Models");
}

QString ModelFolders::defaultHubCacheRoot()
{
    return QDir::homePath() + QStringLiteral("/.cache/huggingface/hub");
}

QString ModelFolders::folderName(const QString& id)
{
    QString name = id;
    return name.replace(QLatin1Char('/'), QStringLiteral("--"));
}

QString ModelFolders::folder(const LocalModelEntry& model) const
{
    return modelsRoot_ + '/' + folderName(model.id);
}

QString ModelFolders::hubCacheFolder(const LocalModelEntry& model) const
{
    return hubCacheRoot_ + QStringLiteral("/models--") + folderName(model.id);
}

QString ModelFolders::incomingFolder() const
{
    return modelsRoot_ + QStringLiteral("/.incoming");
}

QString ModelFolders::incomingPath(const LocalModelEntry& model) const
{
    return incomingFolder() + '/' + folderName(model.id) + QStringLiteral(".part");
}

QString ModelFolders::readyFolder(const LocalModelEntry& model) const
{
    const QString folder = this->folder(model);
    if (QFileInfo::exists(folder + QStringLiteral("/.complete"))) return folder;
    const QString snapshots = hubCacheFolder(model) + QStringLiteral("/snapshots");
    // Any revision will do; hidden entries are the hub client's own bookkeeping, not revisions.
    const QStringList revisions = QDir(snapshots).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& revision : revisions) {
        if (isRevisionReady(snapshots + '/' + revision)) return snapshots + '/' + revision;
    }
    return {};
}

qint64 ModelFolders::downloadedBytes(const LocalModelEntry& model) const
{
    qint64 bytes = 0;
    const QFileInfoList entries = QDir(folder(model)).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries)
        bytes += entry.size();
    return bytes;
}

ModelStatusMap ModelFolders::startupStatuses() const
{
    ModelStatusMap statuses;
    for (const LocalModelEntry& model : modelCatalog()) {
        statuses.insert(
            model.id, readyFolder(model).isEmpty() ? ModelStatus::notDownloaded() : ModelStatus::ready());
    }
    for (const LocalModelEntry& model : modelCatalog()) {
        if (QFileInfo::exists(folder(model) + QStringLiteral("/.partial"))) {
            statuses.insert(model.id, ModelStatus::paused(downloadedBytes(model), model.bytes));
        }
    }
    return statuses;
}

} // namespace tavelo
