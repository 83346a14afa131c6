// A desktop portal for the tests' own bus, started by the bus when a client asks for it: its
// settings interface says the desktop prefers dark. It quits when the bus goes away.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QTimer>

namespace {

class Settings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u))));
        return QDBusVariant(QVariant(0u));
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus
        = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_STARTER_ADDRESS"), QStringLiteral("bus"));
    Settings settings;
    if (!bus.registerObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), &settings, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        return 1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (!bus.isConnected()) app.quit();
    });
    watch.start(100);
    return app.exec();
}

#include "FakePortal.moc"
