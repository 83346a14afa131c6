#pragma once

#include <QString>

namespace tavelo {

// The file an export writes: a new temporary file beside the chosen one, which replaces it only when
// the export succeeds. A failed or cancelled export leaves the chosen file as it was (an older file
// there survives) and removes its temporary file.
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

private:
    QString target_;
    QString temporary_;
    QString error_;
    bool committed_ = false;
};

} // namespace tavelo
