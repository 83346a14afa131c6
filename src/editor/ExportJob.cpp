#include "editor/ExportJob.h"

#include "editor/EditorModel.h"
#include "media/MediaError.h"

#include <QDir>

#include <exception>
#include <vector>

namespace tavelo {

namespace {

// The jobs whose export runs; GUI thread only.
std::vector<ExportJob*>& runningJobs()
{
    static std::vector<ExportJob*> jobs;
    return jobs;
}

} // namespace

QString ExportJob::savedMessage(const QString& path)
{
    return QStringLiteral("The export is finished. It was saved as %1").arg(QDir::toNativeSeparators(path));
}

ExportJob* ExportJob::start(EditorModel* editor, QFuture<void> export_, QString destination,
    std::shared_ptr<SnapshotBox> box, BuiltComposition built, Reveal reveal)
{
    auto* job
        = new ExportJob(editor, std::move(destination), std::move(box), std::move(built), std::move(reveal));
    connect(&job->watcher_, &QFutureWatcher<void>::progressValueChanged, job, &ExportJob::progressed);
    connect(&job->watcher_, &QFutureWatcher<void>::finished, job, &ExportJob::finished);
    job->watcher_.setFuture(export_);
    runningJobs().push_back(job);
    return job;
}

ExportJob::ExportJob(EditorModel* editor, QString destination, std::shared_ptr<SnapshotBox> box,
    BuiltComposition built, Reveal reveal)
    : editor_(editor)
    , destination_(std::move(destination))
    , box_(std::move(box))
    , built_(std::move(built))
    , reveal_(std::move(reveal))
{
}

void ExportJob::cancelAllAndWait()
{
    const std::vector<ExportJob*> jobs = runningJobs();
    for (ExportJob* job : jobs)
        job->watcher_.future().cancel();
    for (ExportJob* job : jobs) {
        try {
            job->watcher_.future().waitForFinished();
        } catch (...) {
            // How it ended matters no more.
        }
    }
}

void ExportJob::progressed(int value)
{
    const int maximum = watcher_.progressMaximum();
    if (!editor_ || maximum <= 0) return;
    editor_->setExportProgress(std::clamp(double(value) / maximum, 0.0, 1.0));
}

void ExportJob::finished()
{
    std::erase(runningJobs(), this);
    QString failure;
    try {
        watcher_.future().waitForFinished();
        if (watcher_.isCanceled()) failure = QStringLiteral("The export was cancelled.");
    } catch (const MediaError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("An unknown error occurred.");
    }
    if (editor_) {
        editor_->setExportProgress(std::nullopt);
        if (!failure.isEmpty()) editor_->setMessage(QStringLiteral("Export failed: ") + failure);
    }
    if (failure.isEmpty() && reveal_) {
        // Without a file manager or a program that opens folders nothing would show where the file
        // went.
        reveal_(destination_, [editor = editor_, path = destination_] {
            if (editor) editor->setMessage(savedMessage(path));
        });
    }
    deleteLater();
}

} // namespace tavelo
