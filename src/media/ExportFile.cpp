#include "media/ExportFile.h"

#include "media/MediaLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo {

namespace {

// Each export under way keeps an entry here: a file holding its temporary file's path, locked
// for as long as the export lives. An entry nobody holds is one of an export that was killed.
QString ledgerFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/exports under way");
}

constexpr const char* kEntrySuffix = ".export";

// Only what ExportFile itself names its temporary files is ever removed through an entry.
bool isTemporaryName(const QString& path)
{
    static const QRegularExpression name(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}\\.part$"));
    return name.match(QFileInfo(path).fileName()).hasMatch();
}

// Opens an entry and locks it, when nobody else holds it; -1 otherwise.
int takeOver(const QString& entry)
{
    const int fd
        = ::open(QFile::encodeName(entry).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void ExportFile::enterLedger()
{
    const QString folder = ledgerFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    // Made under another name and locked before it is an entry, so that no one takes it for a
    // killed export's meanwhile.
    QByteArray made = QFile::encodeName(folder) + "/XXXXXX.new";
    const int fd = ::mkostemps(made.data(), 4, O_CLOEXEC);
    if (fd < 0) return;
    const QByteArray path = QFile::encodeName(temporary_);
    const QByteArray entry = made.chopped(4) + kEntrySuffix;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0
        || ::write(fd, path.constData(), size_t(path.size())) != path.size()
        || ::rename(made.constData(), entry.constData()) != 0) {
        ::unlink(made.constData());
        ::close(fd);
        return;
    }
    ledgerFd_ = fd;
    ledgerEntry_ = QFile::decodeName(entry);
}

void ExportFile::leaveLedger()
{
    if (ledgerFd_ < 0) return;
    // Removed while still locked, so that no one finds it unlocked on its way out.
    ::unlink(QFile::encodeName(ledgerEntry_).constData());
    ::close(ledgerFd_);
    ledgerFd_ = -1;
}

QStringList ExportFile::entriesUnderWay()
{
    const QString folder = ledgerFolder();
    QStringList entries;
    if (folder.isEmpty()) return entries;
    const QDir dir(folder);
    for (const QString& name :
        dir.entryList({ QStringLiteral("*") + QLatin1String(kEntrySuffix) }, QDir::Files | QDir::Hidden))
        entries.append(dir.filePath(name));
    return entries;
}

void ExportFile::removeLeftovers()
{
    const QString folder = ledgerFolder();
    if (folder.isEmpty()) return;
    const QDir dir(folder);
    for (const QString& entry : entriesUnderWay()) {
        const int fd = takeOver(entry);
        if (fd < 0) continue; // its export still runs
        QByteArray path(4096, '\0');
        const ssize_t read = ::read(fd, path.data(), size_t(path.size()));
        path.resize(std::max<ssize_t>(read, 0));
        const QString temporary = QFile::decodeName(path);
        struct stat info = {};
        if (!temporary.isEmpty() && isTemporaryName(temporary) && ::lstat(path.constData(), &info) == 0
            && S_ISREG(info.st_mode)) {
            if (::unlink(path.constData()) == 0)
                qCInfo(lcMedia) << "removed the temporary file of an export that was killed:"
                                << QFileInfo(temporary).fileName();
        }
        ::unlink(QFile::encodeName(entry).constData());
        ::close(fd);
    }
    // An entry of an export killed while it was being made.
    for (const QString& name : dir.entryList({ QStringLiteral("*.new") }, QDir::Files | QDir::Hidden)) {
        const int fd = takeOver(dir.filePath(name));
        if (fd < 0) continue;
        ::unlink(QFile::encodeName(dir.filePath(name)).constData());
        ::close(fd);
    }
}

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
    enterLedger();
}

ExportFile::~ExportFile()
{
    if (!committed_ && !temporary_.isEmpty()) QFile::remove(temporary_);
    leaveLedger();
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
    leaveLedger();
    return true;
}

} // namespace tavelo
