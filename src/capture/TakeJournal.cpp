#include "capture/TakeJournal.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo {

namespace {

constexpr char kHeader[] = "tavelo take journal 1\n";

QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 17);
}

QByteArray pointLine(char kind, double t, double x, double y)
{
    return QByteArray(1, kind) + ' ' + number(t) + ' ' + number(x) + ' ' + number(y) + '\n';
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

std::optional<double> finite(const QByteArray& word)
{
    bool ok = false;
    const double value = word.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// One line of a journal into `contents`; lines it does not know (or a torn last one) are skipped.
void readLine(const QByteArray& line, TakeJournal::Contents& contents)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray& kind = words.front();
    if ((kind == "s" || kind == "c") && words.size() == 4) {
        const auto t = finite(words[1]), x = finite(words[2]), y = finite(words[3]);
        if (!t || !x || !y) return;
        if (kind == "s")
            contents.track.samples.push_back({ *t, *x, *y });
        else
            contents.track.clicks.push_back({ *t, *x, *y });
    } else if (kind == "take" && words.size() == 5) {
        bool wideOk = false, highOk = false;
        const qlonglong width = words[1].toLongLong(&wideOk);
        const qlonglong height = words[2].toLongLong(&highOk);
        const auto scale = finite(words[3]);
        if (!wideOk || !highOk || !scale || (words[4] != "0" && words[4] != "1")) return;
        contents.pixelWidth = width;
        contents.pixelHeight = height;
        contents.scale = *scale;
        contents.hasSystemAudio = words[4] == "1";
    } else if (kind == "pointer" && words.size() == 2 && words[1] == "picture") {
        contents.cursorInPicture = true;
    } else if (kind == "screen" && words.size() == 2) {
        if (const auto start = finite(words[1])) contents.screenStart = *start;
    } else if (kind == "camera" && words.size() == 2) {
        if (const auto start = finite(words[1])) contents.cameraStart = *start;
    }
}

} // namespace

TakeJournal::~TakeJournal()
{
    std::lock_guard guard(lock_);
    if (fd_ >= 0) ::close(fd_);
}

QString TakeJournal::pathIn(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(kFileName));
}

bool TakeJournal::open(const QString& folder, QString* error)
{
    std::lock_guard guard(lock_);
    if (fd_ >= 0) return true;
    const QString path = pathIn(folder);
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeAll(fd, kHeader, sizeof kHeader - 1)) {
        if (error)
            *error = QStringLiteral("Couldn't create %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0) {
            ::close(fd);
            ::unlink(name.constData());
        }
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

bool TakeJournal::isOpen() const
{
    std::lock_guard guard(lock_);
    return fd_ >= 0;
}

void TakeJournal::append(const QByteArray& lines)
{
    std::lock_guard guard(lock_);
    if (fd_ >= 0) writeAll(fd_, lines.constData(), size_t(lines.size()));
}

void TakeJournal::writeTake(
    std::int64_t pixelWidth, std::int64_t pixelHeight, double scale, bool hasSystemAudio)
{
    append("take " + QByteArray::number(qlonglong(pixelWidth)) + ' '
        + QByteArray::number(qlonglong(pixelHeight)) + ' ' + number(scale) + ' '
        + (hasSystemAudio ? "1" : "0") + '\n');
}

void TakeJournal::writeCursorInPicture()
{
    append("pointer picture\n");
}

void TakeJournal::writeScreenStart(double hostStart)
{
    append("screen " + number(hostStart) + '\n');
}

void TakeJournal::writeCameraStart(double hostStart)
{
    append("camera " + number(hostStart) + '\n');
}

void TakeJournal::writeTrack(const CursorTracker::Track& track)
{
    QByteArray lines;
    lines.reserve(qsizetype(track.samples.size() + track.clicks.size()) * 64);
    for (const CursorSample& sample : track.samples)
        lines += pointLine('s', sample.t, sample.x, sample.y);
    for (const ClickEvent& click : track.clicks)
        lines += pointLine('c', click.t, click.x, click.y);
    if (!lines.isEmpty()) append(lines);
}

void TakeJournal::remove()
{
    std::lock_guard guard(lock_);
    if (fd_ < 0) return;
    // Unlinked while still locked, so no reader ever finds it unlocked and half gone.
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
    fd_ = -1;
}

std::optional<TakeJournal::Contents> TakeJournal::read(const QString& folder)
{
    const QByteArray name = QFile::encodeName(pathIn(folder));
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    QFile file;
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_SH | LOCK_NB) != 0
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    if (file.readLine() != QByteArray(kHeader)) return std::nullopt;
    Contents contents;
    // Line by line: a journal of hours of pointer samples is never held whole.
    while (!file.atEnd()) {
        QByteArray line = file.readLine(256);
        if (!line.endsWith('\n')) {
            // Longer than any line written, or torn at the end: skip the rest of it.
            while (!file.atEnd() && !line.endsWith('\n'))
                line = file.readLine(256);
            continue;
        }
        line.chop(1);
        readLine(line, contents);
    }
    return contents;
}

} // namespace tavelo
