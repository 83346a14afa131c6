#pragma once

#include <QString>
#include <QStringList>

namespace tavelo {

// The file an export writes: a new temporary file beside the chosen one, which replaces it only when
// the export succeeds. A failed or cancelled export leaves the chosen file as it was (an older file
// there survives) and removes its temporary file. While it lives, the temporary file is listed
// among the user's exports under way, so that the file of an export killed on its way (kill -9, a
// power cut) is found and removed at the next start.
class ExportFile {
public:
    explicit ExportFile(QString target);
    ~ExportFile(); // removes the temporary file unless committed
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Empty when no temporary file could be made beside the target (the folder is missing or not
    // writable); `error` then says why.
    const QString& temporaryPath() const { return temporary_; }
    const QString& error() const { return error_; }

    // Moves the finished temporary file over the target in one step.
    bool commit(QString* error = nullptr);

    // The entries of the exports under way that this user's exports keep (their temporary files'
    // paths), those of exports that were killed on their way included.
    static QStringList entriesUnderWay();
    // Removes the temporary files of exports killed on their way, and their entries. Exports
    // still running keep theirs.
    static void removeLeftovers();

private:
    void enterLedger();
    void leaveLedger();

    QString target_;
    QString temporary_;
    QString error_;
    bool committed_ = false;
    int ledgerFd_ = -1; // this export's entry, locked while it lives
    QString ledgerEntry_;
};

} // namespace tavelo
