#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace tavelo::test {

// The folder for pictures and clips a person looks at or listens to: $TAVELO_ARTIFACTS_DIR/`area`
// when set, else a temporary folder that is kept.
inline QString artifactsFolder(const QString& area)
{
    const QByteArray artifacts = qgetenv("TAVELO_ARTIFACTS_DIR");
    QString folder;
    if (!artifacts.isEmpty()) {
        folder = QString::fromLocal8Bit(artifacts) + QLatin1Char('/') + area;
    } else {
        QTemporaryDir dir(QDir::tempPath() + "/tavelo-" + area + "-XXXXXX");
        dir.setAutoRemove(false);
        folder = dir.path();
    }
    QDir().mkpath(folder);
    return folder;
}

} // namespace tavelo::test
