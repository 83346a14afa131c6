#pragma once

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tavelo::test {

// A D-Bus session bus of the test's own, from a dbus-daemon it starts: nothing owns a name on it
// and nothing can be started on demand (no service folders), so no file manager or other desktop
// service answers there. Stops the daemon at the end of its scope.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        const QString config = dir_.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir="
            + QFile::encodeName(dir_.path())
            + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        daemon_.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                QStringLiteral("--config-file=") + config });
        if (!daemon_.waitForStarted()) return;
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) { }
        const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address.isEmpty()) return;
        name_ = QStringLiteral("tavelo-test-bus-") + QString::number(quintptr(this));
        connection_ = QDBusConnection::connectToBus(address, name_);
    }
    ~PrivateSessionBus()
    {
        QDBusConnection::disconnectFromBus(name_);
        daemon_.kill();
        daemon_.waitForFinished();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const QDBusConnection& connection() const { return connection_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString name_;
    QDBusConnection connection_ { QString() };
};

} // namespace tavelo::test
