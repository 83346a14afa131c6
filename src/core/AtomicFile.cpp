#include "core/AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A new file beside `name` that nobody else can have opened: made here, and never through a link.
int createBeside(const QByteArray& name, QByteArray& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        const int fd
            = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [&](const char* verb, int code) {
        if (error)
            *error = QStringLiteral("Couldn't %1 %2: %3").arg(QLatin1String(verb), path, systemError(code));
        return false;
    };
    QByteArray temporary;
    const int fd = createBeside(name, temporary);
    if (fd < 0) return fail("write", errno);
    const auto discard = [&](const char* verb) {
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(verb, code);
    };
    // The file replaced keeps who may read it. Only a regular file's mode counts: a link's own
    // says nothing, and what it leads to is none of this folder's business.
    struct stat old { };
    if (::lstat(name.constData(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    if (!writeAll(fd, bytes)) return discard("write");
    if (::fsync(fd) != 0) return discard("save");
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail("save", code);
    }
    // A rename replaces the name itself: a link there is replaced, never the file it leads to.
    if (::rename(temporary.constData(), name.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail("save", code);
    }
    return true;
}

} // namespace tavelo
