// Reading a project's files when they hold very many keys, as a damaged or hostile file may: a
// "meta.json" of a million unknown keys beside the recorder's own (about 13 MB) and an "edit.json"
// of 950,000 (about 12 MB, within its 16-MB limit). Prints "name: value unit" lines: the time to read
// "meta.json" in full (what opening a project does) and to load "edit.json" over the defaults.
//
//   bench_projectfiles [KEYS]

#include "project/Project.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace tavelo;

namespace {

constexpr int kRuns = 3;

// `keys` keys no version of the files knows, each with a small number.
QByteArray unknownKeys(int keys)
{
    QByteArray text;
    text.reserve(qsizetype(keys) * 14);
    for (int i = 0; i < keys; ++i)
        text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i % 100) + ",";
    return text;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The fastest of kRuns runs of `work`, in milliseconds.
template <typename Work> double fastestMilliseconds(Work work)
{
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (run == 0 || ms < best) best = ms;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int metaKeys = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int editKeys = metaKeys * 95 / 100;
    QTemporaryDir dir;
    Project project { dir.path(), {} };
    project.meta.pixelWidth = 1920;
    project.meta.pixelHeight = 1080;
    project.meta.scale = 1;
    project.meta.duration = 60;
    project.meta.createdAt = QDateTime::currentDateTimeUtc();
    project.meta.hasSystemAudio = false;
    for (int i = 0; i < 60 * 125; ++i)
        project.meta.cursor.push_back({ i / 125.0, 0.5, 0.5 });
    if (!saveRecordingMeta(project.folder, project.meta) || !write(project.screenMoviePath(), "movie")) {
        std::fprintf(stderr, "the project could not be written\n");
        return 1;
    }
    QFile written(project.metaPath());
    if (!written.open(QIODevice::ReadOnly)) return 1;
    const QByteArray meta = "{" + unknownKeys(metaKeys) + written.readAll().mid(1);
    written.close();
    const QByteArray edit = "{" + unknownKeys(editKeys) + "\"padding\":0.1}";
    if (!write(project.metaPath(), meta) || !write(project.editPath(), edit)) return 1;

    bool read = true;
    const double metaMs
        = fastestMilliseconds([&] { read = read && readProject(project.folder).has_value(); });
    bool loaded = true;
    const double editMs = fastestMilliseconds([&] {
        const EditSettingsLoad load = loadEditSettings(project);
        loaded = loaded && !load.damaged && load.settings.padding == 0.1;
    });
    if (!read || !loaded) {
        std::fprintf(stderr, "the files were not read as written\n");
        return 1;
    }
    std::printf("meta.json size: %.1f MB\n", meta.size() / 1e6);
    std::printf("meta.json with %d unknown keys, read in full: %.0f ms\n", metaKeys, metaMs);
    std::printf("edit.json size: %.1f MB\n", edit.size() / 1e6);
    std::printf("edit.json with %d unknown keys, loaded: %.0f ms\n", editKeys, editMs);
    return 0;
}
