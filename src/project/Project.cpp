#include "project/Project.h"

#include "core/AtomicFile.h"
#include "project/AutoZooms.h"
#include "project/Bounds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace tavelo {

namespace {

std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

// Keeps the user's damaged file before anything can write over it. An existing copy is older
// and was the user's before this one, so it is never replaced.
void keepDamagedCopy(const Project& project, const QByteArray& bytes, EditSettingsLoad& load)
{
    const QString backup = project.editPath() + QStringLiteral(".bad");
    if (QFileInfo::exists(backup)) {
        load.backupPath = backup;
        return;
    }
    QString error;
    if (writeFileAtomically(backup, bytes, &error))
        load.backupPath = backup;
    else
        load.backupError = error;
}

} // namespace

QString Project::metaPath() const
{
    return QDir(folder).filePath(QStringLiteral("meta.json"));
}
QString Project::editPath() const
{
    return QDir(folder).filePath(QStringLiteral("edit.json"));
}
QString Project::screenMoviePath() const
{
    return QDir(folder).filePath(QStringLiteral("screen.mov"));
}
QString Project::cameraMoviePath() const
{
    return QDir(folder).filePath(QStringLiteral("camera.mov"));
}

QString projectsRoot()
{
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (movies.isEmpty()) movies = QDir::homePath();
    return movies + QStringLiteral("/Tavelo");
}

std::vector<Project> listProjects()
{
    return listProjects(projectsRoot());
}

std::vector<Project> listProjects(const QString& root)
{
    std::vector<Project> projects;
    const QFileInfoList entries = QDir(root).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        Project project { entry.filePath(), {} };
        const auto bytes = readWholeFile(project.metaPath());
        if (!bytes) continue;
        auto meta = decodeRecordingMeta(*bytes);
        if (!meta) continue;
        if (!QFileInfo::exists(project.screenMoviePath())) continue;
        project.meta = std::move(*meta);
        projects.push_back(std::move(project));
    }
    std::stable_sort(projects.begin(), projects.end(),
        [](const Project& a, const Project& b) { return a.meta.createdAt > b.meta.createdAt; });
    return projects;
}

bool saveRecordingMeta(const QString& folder, const RecordingMeta& meta, QString* error)
{
    const auto bytes = encodeRecordingMeta(meta, error);
    if (!bytes) return false;
    return writeFileAtomically(QDir(folder).filePath(QStringLiteral("meta.json")), *bytes, error);
}

bool saveEditSettings(const Project& project, const EditSettings& settings, QString* error)
{
    const auto bytes = encodeEditSettings(settings, error);
    if (!bytes) return false;
    return writeFileAtomically(project.editPath(), *bytes, error);
}

EditSettingsLoad loadEditSettings(const Project& project)
{
    EditSettingsLoad load;
    const QString path = project.editPath();
    if (QFileInfo::exists(path)) {
        if (const auto bytes = readWholeFile(path)) {
            EditSettingsDecoding decoding = decodeEditSettingsOver(*bytes, EditSettings {});
            load.settings = std::move(decoding.settings);
            load.fallenBackKeys = std::move(decoding.fallenBackKeys);
            load.damaged = !decoding.validJson || !load.fallenBackKeys.empty();
            if (load.damaged) keepDamagedCopy(project, *bytes, load);
            // Unusable zooms are made again from the clicks rather than lost to an empty list.
            if (std::find(load.fallenBackKeys.begin(), load.fallenBackKeys.end(), QStringLiteral("zooms"))
                != load.fallenBackKeys.end())
                load.settings.zoomsInitialised = false;
        } else {
            load.damaged = true;
            load.backupError = QStringLiteral("Couldn't read %1.").arg(path);
        }
    }

    EditSettings& settings = load.settings;
    // A hostile duration must not reach the stored zooms and segments.
    const double duration = boundedDuration(project.meta.duration);
    if (!settings.zoomsInitialised) {
        settings.zooms = autoZooms(project.meta.clicks, settings.zoomScale, duration);
        settings.zoomsInitialised = true;
    }
    if (settings.segments.empty()) settings.segments.push_back(Segment { QUuid::createUuid(), 0, duration });
    if (!project.meta.hasCamera && settings.overlayMode == OverlayMode::webcam)
        settings.overlayMode = OverlayMode::avatar;
    return load;
}

} // namespace tavelo
