#include "project/Project.h"

#include "core/AtomicFile.h"
#include "core/JobQueue.h"
#include "project/AutoZooms.h"
#include "project/Bounds.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tavelo {

namespace {

// Threads besides the caller's that read a summary listing.
constexpr std::size_t kListingHelpers = 3;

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

std::vector<Project> listProjects(const QString& root, MetaDetail detail)
{
    const QFileInfoList entries = QDir(root).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::vector<std::optional<Project>> read(static_cast<std::size_t>(entries.size()));
    const auto readEntry = [&](std::size_t index) {
        const QString folder = entries[static_cast<qsizetype>(index)].filePath();
        if (detail == MetaDetail::full) {
            read[index] = readProject(folder);
            return;
        }
        Project project { folder, {} };
        QFile file(project.metaPath());
        if (!file.open(QIODevice::ReadOnly)) return;
        auto meta = decodeRecordingMetaSummary(file);
        if (!meta || file.error() != QFileDevice::NoError) return;
        if (!QFileInfo::exists(project.screenMoviePath())) return;
        project.meta = std::move(*meta);
        read[index] = std::move(project);
    };
    if (detail == MetaDetail::full) {
        for (std::size_t i = 0; i < read.size(); ++i)
            readEntry(i);
    } else {
        // The folders are independent and mostly waiting on the disk, so a few readers share them.
        std::atomic<std::size_t> next { 0 };
        const auto reader = [&] {
            for (std::size_t i = next++; i < read.size(); i = next++)
                readEntry(i);
        };
        const std::size_t helpers = std::min<std::size_t>(read.size() / 8, kListingHelpers);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < helpers; ++i)
            threads.emplace_back(reader);
        reader();
        for (std::thread& thread : threads)
            thread.join();
    }
    std::vector<Project> projects;
    for (std::optional<Project>& project : read) {
        if (project) projects.push_back(std::move(*project));
    }
    std::stable_sort(projects.begin(), projects.end(),
        [](const Project& a, const Project& b) { return a.meta.createdAt > b.meta.createdAt; });
    return projects;
}

QCoro::Task<std::vector<Project>> listLibrary(QString root)
{
    QFuture<std::vector<Project>> listing
        = runOnWorkerPool([root] { return listProjects(root, MetaDetail::summary); });
    co_return co_await listing;
}

std::optional<Project> readProject(const QString& folder, QString* error)
{
    Project project { folder, {} };
    const auto bytes = readWholeFile(project.metaPath());
    if (!bytes) {
        if (error) *error = QStringLiteral("The recording's details (meta.json) can't be read.");
        return std::nullopt;
    }
    QString reason;
    auto meta = decodeRecordingMeta(*bytes, &reason);
    if (!meta) {
        if (error) *error = QStringLiteral("The recording's details (meta.json) are damaged: %1").arg(reason);
        return std::nullopt;
    }
    if (!QFileInfo::exists(project.screenMoviePath())) {
        if (error) *error = QStringLiteral("The recording's screen movie (screen.mov) is missing.");
        return std::nullopt;
    }
    project.meta = std::move(*meta);
    return project;
}

Project withSamples(Project project, QString* error)
{
    if (project.meta.samplesRead) return project;
    std::optional<Project> full = readProject(project.folder, error);
    return full ? std::move(*full) : std::move(project);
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
        // A library summary holds no clicks; the zooms come from the file's own.
        std::optional<Project> full;
        if (!project.meta.samplesRead) full = readProject(project.folder);
        const std::vector<ClickEvent> noClicks;
        const std::vector<ClickEvent>& clicks
            = project.meta.samplesRead ? project.meta.clicks : (full ? full->meta.clicks : noClicks);
        settings.zooms = autoZooms(clicks, settings.zoomScale, duration);
        settings.zoomsInitialised = true;
    }
    if (settings.segments.empty()) settings.segments.push_back(Segment { QUuid::createUuid(), 0, duration });
    if (!project.meta.hasCamera && settings.overlayMode == OverlayMode::webcam)
        settings.overlayMode = OverlayMode::avatar;
    return load;
}

} // namespace tavelo
