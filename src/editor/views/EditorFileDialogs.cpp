/*
 * Builds a file dialog for each of the editor's two questions, an image to open and a place to
 * save an export, and turns its asynchronous outcome into a coroutine result. Each public method
 * only configures its own heap-allocated dialog. The shared run() then opens it, suspends until it
 * finishes, schedules its deletion and returns the chosen path, or nullopt when there is none.
 */
#include "editor/views/EditorFileDialogs.h"

#include "core/Awaiters.h"

#include <QApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

#include <memory>

namespace tavelo {

namespace {

// Asks Qt which formats it can read, so the filter follows the installed image plugins; with png
// and jpg it gives "Images (*.png *.jpg)".
QString imageFilter()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Shows the dialog and waits for it to close; its one chosen file, or none. A dialog deleted while
// open (with the window it belongs to) chooses nothing rather than leaving the caller waiting.
QCoro::Task<std::optional<QString>> run(QFileDialog* dialog)
{
    // The dialog can be destroyed during the wait, so the raw pointer may be used again only after
    // this guard is checked.
    QPointer<QFileDialog> guard(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    auto result = std::make_shared<int>(QDialog::Rejected);
    auto closed = awaitCallOrDrop([dialog, result](CallOrDropAwaiter::Done done) {
        QObject::connect(dialog, &QDialog::finished, dialog, [result, done](int code) {
            *result = code;
            done();
        });
    });
    if (!co_await std::move(closed) || !guard) co_return std::nullopt;
    // Read the selection before the dialog is handed to deleteLater.
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (*result != QDialog::Accepted || files.isEmpty() || files.front().isEmpty()) co_return std::nullopt;
    co_return files.front();
}

} // namespace

QCoro::Task<std::optional<QString>> EditorFileDialogs::chooseBackgroundImage()
{
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(imageFilter());
    auto choosing = run(dialog);
    co_return co_await choosing;
}

QCoro::Task<std::optional<QString>> EditorFileDialogs::chooseExportDestination(
    QString suggestedName, bool gif)
{
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(gif ? QStringLiteral("GIF image (*.gif)") : QStringLiteral("MPEG-4 movie (*.mp4)"));
    dialog->setDefaultSuffix(gif ? QStringLiteral("gif") : QStringLiteral("mp4"));
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!movies.isEmpty()) dialog->setDirectory(movies);
    // The name goes in after the directory is set, so it is proposed inside the movies folder when
    // there is one.
    dialog->selectFile(suggestedName);
    auto choosing = run(dialog);
    co_return co_await choosing;
}

} // namespace tavelo
