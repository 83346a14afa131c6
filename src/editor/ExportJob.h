#pragma once

#include "editor/EditorServices.h"
#include "media/BuiltComposition.h"
#include "render/SnapshotBox.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace tavelo {

class EditorModel;

// One running export of the editor. It owns what the export draws from (the frozen snapshot box,
// the composition) and where it goes, so it finishes and shows its file even after the editor that
// started it has closed; progress and failures reach the editor only while the editor still exists.
// It deletes itself when the export has ended.
class ExportJob : public QObject {
    Q_OBJECT

public:
    using Reveal = RevealFile;

    // Follows `export`'s progress (0 … its maximum) into the editor's `exportProgress`; at the end
    // clears it and either reveals `destination` (saying where it was saved when the desktop cannot
    // show it) or puts "Export failed: " and the reason into the editor's message.
    static ExportJob* start(EditorModel* editor, QFuture<void> export_, QString destination,
        std::shared_ptr<SnapshotBox> box, BuiltComposition built, Reveal reveal);

    // The message that names where an export was saved.
    static QString savedMessage(const QString& path);

    // Before the process ends: cancels every running export and returns once their threads have
    // ended (their temporary files removed, the files they would have replaced as they were).
    static void cancelAllAndWait();

private:
    ExportJob(EditorModel* editor, QString destination, std::shared_ptr<SnapshotBox> box,
        BuiltComposition built, Reveal reveal);
    void progressed(int value);
    void finished();

    QPointer<EditorModel> editor_;
    QString destination_;
    std::shared_ptr<SnapshotBox> box_;
    BuiltComposition built_;
    Reveal reveal_;
    QFutureWatcher<void> watcher_;
};

} // namespace tavelo
