#pragma once

// Places for a symbolic link in a project folder to lead to, outside the folder: a file of the
// user's that must stay as it is, and an endless device.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tavelo::test {

// A device node that reads as /dev/zero. Run as root, a write that follows a link replaces the
// node it leads to, so the node is a private one in `dir` and never the machine's own /dev/zero
// (which is used where no node can be made, as a user who cannot replace it).
inline QString endlessDevice(const QString& dir)
{
    const QString path = dir + QStringLiteral("/zero-device");
    if (::geteuid() != 0) return QStringLiteral("/dev/zero");
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, ::makedev(1, 5)) == 0) return path;
    return QStringLiteral("/dev/zero");
}

inline bool isCharacterDevice(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

inline bool isSymbolicLink(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

inline bool isPlainFile(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

inline QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
}

} // namespace tavelo::test
