#include "media/ExportFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavelo {

ExportFile::ExportFile(QString target)
    : target_(std::move(target))
{
    const QFileInfo info(target_);
    // Hidden while it is written; beside the target so that the final rename stays on one disk.
    QTemporaryFile file(
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX.part"));
    file.setAutoRemove(false);
    if (!file.open()) {
        error_ = QStringLiteral("Couldn't write to %1: %2").arg(info.absolutePath(), file.errorString());
        return;
    }
    // Temporary files are private; the export is an ordinary file like any other the user saves.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    temporary_ = file.fileName();
}

ExportFile::~ExportFile()
{
    if (!committed_ && !temporary_.isEmpty()) QFile::remove(temporary_);
}

bool ExportFile::commit(QString* error)
{
    if (temporary_.isEmpty()) {
        if (error) *error = error_;
        return false;
    }
    if (std::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(target_).constData()) != 0) {
        if (error)
            *error = QStringLiteral("Couldn't save %1: %2")
                         .arg(target_, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    committed_ = true;
    return true;
}

} // namespace tavelo
