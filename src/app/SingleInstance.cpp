#include "app/SingleInstance.h"

#include "app/AppLogging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace tavelo {

namespace {

// How long a later start waits for the first one to listen: the first holds the lock a moment
// before its socket is up.
constexpr int kAskForMs = 5000;

} // namespace

SingleInstance::SingleInstance(const QString& library, QString folder, QObject* parent)
    : QObject(parent)
{
    const QString base = QDir(folder).filePath(baseName(library));
    socketPath_ = base + QStringLiteral(".socket");
    lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // Held for as long as the application runs: it never goes stale with age, only when the process
    // that holds it is gone (QLockFile looks for that itself).
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError) {
            askRunningCopy();
            return;
        }
        // No lock can be made (no runtime folder): better two copies than none.
        qCWarning(appLog) << "cannot tell whether Tavelo already runs:" << lock_->error();
        primary_ = true;
        return;
    }
    primary_ = true;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Left by a copy that was killed; the lock says nobody serves it.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        qCWarning(appLog) << "a later start cannot reach this one:" << server_->errorString();
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            emit activationRequested();
        }
    });
}

SingleInstance::~SingleInstance()
{
    if (server_) server_->close();
    if (lock_) lock_->unlock();
}

QString SingleInstance::runtimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString SingleInstance::baseName(const QString& library)
{
    const QString canonical = QFileInfo(library).canonicalFilePath();
    const QByteArray path = QFile::encodeName(canonical.isEmpty() ? QDir::cleanPath(library) : canonical);
    return QStringLiteral("tavelo-")
        + QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(24));
}

void SingleInstance::askRunningCopy()
{
    QElapsedTimer waited;
    waited.start();
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(1000)) {
            // The connection is the whole request; the running copy closes it once heard.
            socket.waitForDisconnected(1000);
            return;
        }
        QThread::msleep(100);
    } while (waited.elapsed() < kAskForMs);
    qCInfo(appLog) << "Tavelo already runs over this library but did not answer";
}

} // namespace tavelo
