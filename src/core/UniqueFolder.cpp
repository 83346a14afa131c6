#include "core/UniqueFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tavelo {

QString createUniqueFolder(const QString& parent, const QString& base, QString* error)
{
    if (!QDir().mkpath(parent)) {
        if (error) *error = QStringLiteral("Couldn't create the library folder %1.").arg(parent);
        return {};
    }
    for (int n = 1; n < 10000; ++n) {
        const QString path
            = QDir(parent).filePath(n == 1 ? base : base + QLatin1Char(' ') + QString::number(n));
        // mkdir fails on an existing folder, so two takes never share one.
        if (::mkdir(QFile::encodeName(path).constData(), 0755) == 0) return path;
        if (errno != EEXIST) {
            if (error)
                *error = QStringLiteral("Couldn't create the folder %1: %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return {};
        }
    }
    if (error) *error = QStringLiteral("Couldn't find a free folder name for %1.").arg(base);
    return {};
}

} // namespace tavelo
