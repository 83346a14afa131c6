#include "voice/PhysicalMemory.h"

#include <QDir>
#include <QFile>

#include <cmath>

#include <unistd.h>

namespace tavelo {

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(64).trimmed();
}

} // namespace

int roundedGB(double bytes)
{
    return int(std::llround(bytes / 1073741824.0));
}

qint64 onlineMemoryBytes(const QString& memoryFolder)
{
    bool ok = false;
    const qint64 blockSize
        = readSmallFile(memoryFolder + QStringLiteral("/block_size_bytes")).toLongLong(&ok, 16);
    if (!ok || blockSize <= 0) return 0;
    qint64 online = 0;
    const QStringList blocks = QDir(memoryFolder).entryList({ QStringLiteral("memory*") }, QDir::Dirs);
    for (const QString& block : blocks) {
        if (readSmallFile(memoryFolder + '/' + block + QStringLiteral("/online")) == "1") ++online;
    }
    return online * blockSize;
}

int physicalMemoryGB()
{
    qint64 bytes = onlineMemoryBytes(QStringLiteral("/sys/devices/system/memory"));
    if (bytes <= 0) {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGE_SIZE);
        bytes = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
    }
    return roundedGB(double(bytes));
}

} // namespace tavelo
