#include "automation/AgentLog.h"

#include "automation/DebugFiles.h"
#include "core/Clock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo {

void appendAgentLog(const QString& message)
{
    const QString folder = qEnvironmentVariable("TAVELO_DEBUG_DIR");
    if (folder.isEmpty()) return;
    if (!makeDebugFolder(folder)) return;

    const QString stamp = Clock::shared().now().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A service may echo the key it was sent; the log never holds it.
    const QByteArray entry = maskedForDebugDump(
        (QLatin1Char('[') + stamp + QStringLiteral(" +0000] ") + message + QStringLiteral("\n\n")).toUtf8());

    // Appending (never rewriting) keeps every earlier entry, whatever went wrong before.
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("agent.log")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A log left by an earlier version may be readable by others.
    ::fchmod(fd, 0600);
    qsizetype written = 0;
    while (written < entry.size()) {
        const ssize_t n
            = ::write(fd, entry.constData() + written, static_cast<size_t>(entry.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    ::close(fd);
}

} // namespace tavelo
