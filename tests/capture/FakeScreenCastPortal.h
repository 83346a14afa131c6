#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavelo::test {

// A D-Bus daemon of the test's own, so a fake portal can own the portal's well-known name
// without meeting the session's real one.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isUp() const { return !address_.isEmpty(); }
    QString address() const { return address_; }
    // A new connection under a name of its own; closed by the bus's destructor.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// The desktop's ScreenCast portal as the tests need it: it answers every request through the
// Request's Response signal, "shows the chooser" unless a restore token it issued comes back,
// and hands out one end of a socket pair as the PipeWire connection.
class FakeScreenCastPortal : public QDBusVirtualObject {
public:
    enum class Chooser {
        share, // the user picks and shares
        cancel, // the user dismisses the chooser
        refuse, // the desktop ends the request with an error
        silent, // the chooser stays up: nothing ever comes back
    };

    explicit FakeScreenCastPortal(QDBusConnection bus);
    ~FakeScreenCastPortal() override;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // The desktop's own "stop sharing": the session's Closed signal.
    void endSession();

    Chooser chooser = Chooser::share;
    // The pointer hidden, drawn into the picture, as data: all three, as GNOME and KDE offer.
    std::uint32_t cursorModes = 7;
    // How long the user takes to choose.
    std::chrono::milliseconds choosing { 0 };
    // A method the portal hangs in: its call is never answered.
    QString unanswered;
    // A method whose call is answered but whose Request never responds.
    QString unresponsive;
    int choosersShown = 0;
    QVariantMap selectOptions; // of the last SelectSources
    bool sessionClosedByClient = false;
    // The portal's end of the PipeWire "connection".
    int pipeWirePeer = -1;
    // A real PipeWire connection to hand out instead, and the node of the shared stream.
    std::function<int()> pipeWireConnection;
    std::uint32_t node = 42;
    QSize monitorSize { 1280, 720 };

private:
    void answer(const QDBusMessage& message);
    void respond(const QDBusMessage& call, const QString& token, uint code, const QVariantMap& results);

    QDBusConnection bus_;
    QString session_;
    QStringList sessionsIssued_;
    QStringList tokensIssued_;
};

} // namespace tavelo::test
