#pragma once

// Places for a symbolic link in a project folder to lead to, outside the folder: a file of the
// user's that must stay as it is, and an endless device.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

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

// A way to put something other than a file of the project's at a path.
struct EntryMaker {
    const char* name;
    std::function<bool(const QString& path)> make;
};

// A named pipe nobody writes to, a link to `device` and a link to `outsideFile`.
inline std::vector<EntryMaker> foreignEntries(const QString& device, const QString& outsideFile)
{
    return {
        { "a named pipe nobody writes to",
            [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; } },
        { "a link to an endless device",
            [device](const QString& path) { return QFile::link(device, path); } },
        { "a link to a file outside",
            [outsideFile](const QString& path) { return QFile::link(outsideFile, path); } },
    };
}

// What `read` gives, run on another thread. One that blocks on a pipe at `path` is freed after
// 30 s by opening the pipe for writing, and the test fails.
template <typename Read> auto readWithoutBlocking(const QString& path, Read read)
{
    auto reading = std::async(std::launch::async, read);
    if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
        ADD_FAILURE() << "reading blocked";
    }
    return reading.get();
}

} // namespace tavelo::test
