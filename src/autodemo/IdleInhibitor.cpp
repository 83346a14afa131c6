/*
 * Asks the screen saver and logind over D-Bus to hold off idling, and gives both holds back when
 * the hold object is destroyed. Both requests are asynchronous, and their answers land in a state
 * shared by the object and the reply handlers. Destruction marks that state released, so an answer
 * that comes later is returned at once instead of being kept.
 */
#include "autodemo/IdleInhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QPointer>

namespace tavelo {

namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kLoginService = QStringLiteral("org.freedesktop.login1");

QString applicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Tavelo") : name;
}

// The state a hold shares with its pending calls: the answers may arrive after it was released.
struct HoldState {
    bool released = false;
    // Stays empty until the answer arrives, and for good if the call fails, so no UnInhibit is
    // sent for a cookie that was not granted.
    std::optional<uint> cookie; // of the screen saver's Inhibit
    QDBusUnixFileDescriptor sleepLock; // logind's; closing it releases the lock
};

void unInhibit(uint cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kScreenSaverService, kScreenSaverPath, kScreenSaverService, QStringLiteral("UnInhibit"));
    call << cookie;
    // The pending reply is dropped: nobody waits for the answer or looks at an error.
    QDBusConnection::sessionBus().asyncCall(call);
}

class DBusIdleHold final : public IdleHold {
public:
    explicit DBusIdleHold(const QString& reason)
        : state_(std::make_shared<HoldState>())
    {
        askScreenSaver(reason);
        askLogind(reason);
    }

    ~DBusIdleHold() override
    {
        state_->released = true;
        if (state_->cookie) unInhibit(*state_->cookie);
        // Cleared here and not left to the state's own end, because a handler still waiting for
        // its answer can keep the state alive after this object is gone.
        state_->sleepLock = QDBusUnixFileDescriptor();
    }

private:
    void askScreenSaver(const QString& reason)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            kScreenSaverService, kScreenSaverPath, kScreenSaverService, QStringLiteral("Inhibit"));
        call << applicationName() << reason;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        // Captures the shared state and not `this`, since the hold may be destroyed before the
        // answer arrives.
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, [state = state_](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) return;
                // If cookie 7 arrives after the release, it is given back right here; the
                // destructor has already run and could not do it.
                if (state->released) {
                    unInhibit(reply.value());
                } else {
                    state->cookie = reply.value();
                }
            });
    }

    void askLogind(const QString& reason)
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return;
        QDBusMessage call
            = QDBusMessage::createMethodCall(kLoginService, QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        // logind takes the kinds of lock as a colon-separated list; "block" forbids them while the
        // lock is held, where "delay" would merely postpone them.
        call << QStringLiteral("idle:sleep") << applicationName() << reason << QStringLiteral("block");
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, [state = state_](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                // A lock that arrives after the release is dropped with the reply, which closes it.
                if (reply.isError() || state->released) return;
                state->sleepLock = reply.value();
            });
    }

    std::shared_ptr<HoldState> state_;
};

} // namespace

std::unique_ptr<IdleHold> DBusIdleInhibitor::hold(const QString& reason)
{
    return std::make_unique<DBusIdleHold>(reason);
}

} // namespace tavelo
