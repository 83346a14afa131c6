#include "capture/FakeScreenCastPortal.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QPoint>
#include <QSize>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace tavelo::test {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

struct StreamEntry {
    uint node = 0;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StreamEntry& entry)
{
    argument.beginStructure();
    argument << entry.node << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StreamEntry& entry)
{
    argument.beginStructure();
    argument >> entry.node >> entry.properties;
    argument.endStructure();
    return argument;
}

QString senderPart(const QDBusMessage& call)
{
    QString sender = call.service().mid(1);
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}

} // namespace

} // namespace tavelo::test

Q_DECLARE_METATYPE(tavelo::test::StreamEntry)

namespace tavelo::test {

PrivateBus::PrivateBus()
{
    // No service folders: a name nobody owns stays unowned instead of starting the machine's
    // own portal.
    QFile config(folder_.filePath(QStringLiteral("bus.conf")));
    if (!folder_.isValid() || !config.open(QIODevice::WriteOnly)) {
        return;
    }
    config.write(
        QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
            .arg(folder_.path())
            .toUtf8());
    config.close();
    daemon_.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") });
    if (!daemon_.waitForStarted(5000)) {
        return;
    }
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) { }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    daemon_.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

FakeScreenCastPortal::FakeScreenCastPortal(QDBusConnection bus)
    : bus_(std::move(bus))
{
    qDBusRegisterMetaType<StreamEntry>();
    qDBusRegisterMetaType<QList<StreamEntry>>();
    bus_.registerVirtualObject(kPath, this, QDBusConnection::SubPath);
    bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

FakeScreenCastPortal::~FakeScreenCastPortal()
{
    bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    bus_.unregisterObject(kPath, QDBusConnection::UnregisterTree);
    if (pipeWirePeer >= 0) {
        ::close(pipeWirePeer);
    }
}

QString FakeScreenCastPortal::introspect(const QString&) const
{
    return {};
}

void FakeScreenCastPortal::respond(
    const QDBusMessage& call, const QString& token, uint code, const QVariantMap& results)
{
    const QString request = QStringLiteral("%1/request/%2/%3").arg(kPath, senderPart(call), token);
    bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    const bool start = call.member() == QLatin1String("Start");
    if ((chooser == Chooser::silent && start) || call.member() == unresponsive) {
        return;
    }
    auto signal = QDBusMessage::createSignal(
        request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    signal << code << results;
    QTimer::singleShot(start ? choosing : std::chrono::milliseconds(0), this,
        [bus = bus_, signal]() mutable { bus.send(signal); });
}

bool FakeScreenCastPortal::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    // QtDBus calls this on its own thread; the test reads the portal's state on the main one.
    QMetaObject::invokeMethod(
        this, [this, message] { answer(message); }, Qt::QueuedConnection);
    return true;
}

void FakeScreenCastPortal::answer(const QDBusMessage& message)
{
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")
        && member == QLatin1String("GetAll")) {
        bus_.send(message.createReply(QVariant::fromValue(QVariantMap {
            { QStringLiteral("AvailableSourceTypes"), 3u },
            { QStringLiteral("AvailableCursorModes"), cursorModes }, { QStringLiteral("version"), 4u } })));
        return;
    }
    if (message.interface() == QLatin1String("org.freedesktop.portal.Session")
        && member == QLatin1String("Close")) {
        sessionClosedByClient = true;
        bus_.send(message.createReply());
        return;
    }
    if (member == unanswered) {
        return;
    }
    if (message.interface() != QLatin1String("org.freedesktop.portal.ScreenCast")) {
        bus_.send(message.createErrorReply(QDBusError::UnknownInterface, message.interface()));
        return;
    }
    if (member == QLatin1String("CreateSession")) {
        const auto options = qdbus_cast<QVariantMap>(arguments.value(0));
        const QString session = QStringLiteral("%1/session/%2/%3")
                                    .arg(kPath, senderPart(message),
                                        options.value(QStringLiteral("session_handle_token")).toString());
        // The desktop's portal keys its sessions by path: one made at a path in use, or at one whose
        // close is still under way, is lost, and the next request on it is refused.
        if (sessionsIssued_.contains(session)) {
            bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                QStringLiteral("Invalid session")));
            return;
        }
        sessionsIssued_ << session;
        session_ = session;
        respond(message, options.value(QStringLiteral("handle_token")).toString(), 0,
            { { QStringLiteral("session_handle"), session_ } });
        return;
    }
    if (member == QLatin1String("SelectSources")) {
        selectOptions = qdbus_cast<QVariantMap>(arguments.value(1));
        respond(message, selectOptions.value(QStringLiteral("handle_token")).toString(), 0, {});
        return;
    }
    if (member == QLatin1String("Start")) {
        const auto options = qdbus_cast<QVariantMap>(arguments.value(2));
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        const bool replay
            = tokensIssued_.contains(selectOptions.value(QStringLiteral("restore_token")).toString());
        if (!replay) {
            ++choosersShown;
            if (chooser == Chooser::cancel || chooser == Chooser::refuse) {
                respond(message, token, chooser == Chooser::cancel ? 1 : 2, {});
                return;
            }
        }
        const uint type = selectOptions.value(QStringLiteral("types")).toUInt();
        QVariantMap properties { { QStringLiteral("size"), monitorSize },
            { QStringLiteral("source_type"), type } };
        if (type == 1) {
            properties.insert(QStringLiteral("position"), QPoint(0, 0));
        }
        QVariantMap results { { QStringLiteral("streams"),
            QVariant::fromValue(QList<StreamEntry> { StreamEntry { node, properties } }) } };
        if (selectOptions.value(QStringLiteral("persist_mode")).toUInt() == 2) {
            tokensIssued_ << QStringLiteral("token-%1").arg(tokensIssued_.size() + 1);
            results.insert(QStringLiteral("restore_token"), tokensIssued_.last());
        }
        respond(message, token, 0, results);
        return;
    }
    if (member == QLatin1String("OpenPipeWireRemote")) {
        if (pipeWireConnection) {
            const int connection = pipeWireConnection();
            bus_.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(connection))));
            ::close(connection);
            return;
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            bus_.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("no socket pair")));
            return;
        }
        pipeWirePeer = pair[1];
        // The reply holds a duplicate; this end is the client's.
        bus_.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pair[0]))));
        ::close(pair[0]);
        return;
    }
    bus_.send(message.createErrorReply(QDBusError::UnknownMethod, member));
}

void FakeScreenCastPortal::endSession()
{
    bus_.send(QDBusMessage::createSignal(
                  session_, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"))
        << QVariantMap {});
}

} // namespace tavelo::test
