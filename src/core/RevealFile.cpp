#include "core/RevealFile.h"

#include "core/CoreLogging.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tavelo {

namespace {

void openFolder(const QString& path, const std::function<void()>& notShown)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()))) return;
    qCInfo(lcCore) << "no program opens the folder either";
    if (notShown) notShown();
}

} // namespace

void revealFile(const QString& path, std::function<void()> notShown, QDBusConnection bus)
{
    if (!bus.isConnected()) {
        qCInfo(lcCore) << "no session bus to ask the file manager; opening the folder instead";
        openFolder(path, notShown);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString() } << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, path, notShown] {
        if (watcher->isError()) {
            qCInfo(lcCore) << "the file manager did not show the file:" << watcher->error().name()
                           << "; opening the folder instead";
            openFolder(path, notShown);
        }
        watcher->deleteLater();
    });
}

} // namespace tavelo
