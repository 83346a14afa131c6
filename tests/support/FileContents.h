#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tavelo::test {

// The whole file, or nothing when it cannot be opened.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tavelo::test
