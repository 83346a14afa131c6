/*
 * Negotiates a screen sharing session with the desktop portal over D-Bus, as coroutines. open()
 * sends CreateSession, SelectSources and Start in that order through request(), where a
 * PortalResponse turns the signal, the call's error or a timeout into one Answer. After each,
 * check() throws for failures, while open() itself handles a cancel. OpenPipeWireRemote comes last
 * and is answered by its own reply, without a Request object. session_ ties it together: it is set
 * once the session exists and cleared by close() or sessionClosed(), which both do nothing while
 * it is empty.
 */
#include "capture/PortalScreenCast.h"

#include "capture/CaptureBackend.h"
#include "capture/CaptureLogging.h"
#include "capture/RecordingError.h"
#include "core/Awaiters.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <functional>

namespace tavelo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// Keeps the choice for later sessions until the user revokes it in the desktop's settings.
constexpr std::uint32_t kPersistUntilRevoked = 2;

QString objectPathOf(const QVariant& value)
{
    // Older portals answer the session handle as a string, newer ones as an object path.
    if (value.canConvert<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    // A missing value is an invalid QVariant and comes out as an empty string, which open()
    // reports as no session and PortalResponse::called() takes as no other path to listen on.
    return value.toString();
}

// QtDBus leaves a structure inside a variant map as a raw QDBusArgument, which has to be cast to
// its type here. An absent property is an invalid QVariant, fails the test and gives nullopt.
template <typename T> std::optional<T> structOf(const QVariant& value)
{
    if (!value.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    return qdbus_cast<T>(value.value<QDBusArgument>());
}

std::vector<PortalScreenCast::Stream> streamsOf(const QVariant& value)
{
    std::vector<PortalScreenCast::Stream> streams;
    if (!value.canConvert<QDBusArgument>()) {
        return streams;
    }
    // Must stay const: QDBusArgument overloads beginStructure() and its siblings, and the const
    // versions read while the others write.
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        PortalScreenCast::Stream stream;
        QVariantMap properties;
        argument.beginStructure();
        // Reading advances through the message, so the fields are taken in the order they were
        // sent, and each begin needs its matching end before the next element.
        argument >> stream.node >> properties;
        argument.endStructure();
        stream.position = structOf<QPoint>(properties.value(QStringLiteral("position")));
        stream.size = structOf<QSize>(properties.value(QStringLiteral("size")));
        // When the desktop does not name the type, source stays empty; converting the missing
        // value would give 0, which is no SourceType.
        if (properties.contains(QStringLiteral("source_type"))) {
            stream.source
                = PortalScreenCast::SourceType(properties.value(QStringLiteral("source_type")).toUInt());
        }
        streams.push_back(stream);
    }
    argument.endArray();
    return streams;
}

// "30 seconds", "5 minutes".
QString spokenLength(std::chrono::milliseconds length)
{
    // Rounded down to whole seconds, but at least 1, so a limit of 500 ms is not announced as
    // zero.
    const auto seconds
        = std::max<long long>(std::chrono::duration_cast<std::chrono::seconds>(length).count(), 1);
    // Minutes are used from two upwards and only when they come out whole: 300 s reads "5
    // minutes", 150 s stays "150 seconds", and 60 s stays "60 seconds".
    if (seconds >= 120 && seconds % 60 == 0) return QStringLiteral("%1 minutes").arg(seconds / 60);
    return QStringLiteral("%1 seconds").arg(seconds);
}

} // namespace

struct PortalScreenCast::Answer {
    // `timedOut`: the portal did not answer; `unchosen`: the user left the chooser up.
    enum class Status { granted, cancelled, refused, failed, timedOut, unchosen };
    // open() relies on this default when it builds an Answer from a failed OpenPipeWireRemote, and
    // changes it only for a timeout.
    Status status = Status::failed;
    QVariantMap results;
    QString errorName;
    QString errorMessage;
};

// Makes one portal request and receives its one answer: the Request's Response signal, the
// call's error, or the end of a wait: for the call's reply, or for the Response (which may wait
// for the user's choice). Later answers are ignored.
class PortalResponse : public QObject {
    Q_OBJECT

public:
    using Answer = PortalScreenCast::Answer;
    using Done = std::function<void(Answer)>;

    PortalResponse(QObject* parent, QDBusConnection bus, const QDBusMessage& call, QString expected,
        std::chrono::milliseconds callLimit, std::chrono::milliseconds responseLimit, bool chooser, Done done)
        : QObject(parent)
        , bus_(std::move(bus))
        , expected_(std::move(expected))
        , chooser_(chooser)
        , done_(std::move(done))
    {
        listen(expected_);
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &PortalResponse::timedOut);
        // The timer runs from the call, not from its reply, and covers the longer of the two
        // limits. By default that is 5 minutes for Start and 30 seconds for the other requests;
        // the call's reply has its own limit in asyncCall().
        timer->start(std::max(callLimit, responseLimit));
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, int(callLimit.count())), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalResponse::called);
    }

public slots:
    // listen() names this slot in a SLOT() string, so a change to its name or parameters breaks
    // the connection at run time, not at compile time. Response 0 is a grant, 1 a cancel by the
    // user, and anything else counts as refused.
    void answered(uint response, const QVariantMap& results)
    {
        Answer answer;
        answer.status = response == 0 ? Answer::Status::granted
            : response == 1           ? Answer::Status::cancelled
                                      : Answer::Status::refused;
        answer.results = results;
        finish(std::move(answer));
    }

private:
    void listen(const QString& path)
    {
        bus_.connect(
            kService, path, kRequest, QStringLiteral("Response"), this, SLOT(answered(uint, QVariantMap)));
    }

    // A good reply only means that the portal took the request, so it does not finish anything;
    // the outcome still has to come through answered() or the timer. An error reply does finish
    // it, as no Response can be expected then.
    void called(QDBusPendingCallWatcher* call)
    {
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            Answer answer;
            // QtDBus reports this error name when the call's own time limit runs out.
            answer.status = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                ? Answer::Status::timedOut
                : Answer::Status::failed;
            answer.errorName = reply.errorName();
            answer.errorMessage = reply.errorMessage();
            finish(std::move(answer));
            return;
        }
        // Portals before 0.9 chose the Request's path themselves.
        const QString path
            = reply.arguments().isEmpty() ? QString() : objectPathOf(reply.arguments().constFirst());
        // The first subscription stays in place beside the new one; finish() lets only one answer
        // through.
        if (!path.isEmpty() && path != expected_) {
            listen(path);
        }
    }

    void timedOut()
    {
        // Takes the chooser off the screen if it is still up.
        bus_.asyncCall(
            QDBusMessage::createMethodCall(kService, expected_, kRequest, QStringLiteral("Close")));
        Answer answer;
        // Only Start sets chooser_, so the user is told that nothing was chosen, where for the
        // other requests the portal itself was silent.
        answer.status = chooser_ ? Answer::Status::unchosen : Answer::Status::timedOut;
        finish(std::move(answer));
    }

    void finish(Answer answer)
    {
        // done_ doubles as the mark that no answer has been given yet: the signal, the call's
        // error and the timer all end here, and only the first to come finds it set.
        if (!done_) {
            return;
        }
        auto done = std::move(done_);
        // A moved-from std::function may hold anything, so it is emptied explicitly for the test
        // above to work.
        done_ = nullptr;
        deleteLater();
        // Resumed from the event loop, not from inside QtDBus's delivery of the signal: what
        // follows connects and disconnects signals of the bus, which that delivery iterates.
        QMetaObject::invokeMethod(
            parent(), [done = std::move(done), answer = std::move(answer)] { done(answer); },
            Qt::QueuedConnection);
    }

    QDBusConnection bus_;
    QString expected_;
    bool chooser_;
    Done done_;
};

// Tests the metadata bit: modes 7 (1 + 2 + 4) give metadata, modes 3 (1 + 2) give embedded.
// Embedded is the fallback without its own bit being tested, so a portal that lists no modes gets
// it too.
PortalScreenCast::CursorMode PortalScreenCast::Offer::bestCursorMode() const
{
    if (cursorModes & std::uint32_t(CursorMode::metadata)) {
        return CursorMode::metadata;
    }
    return CursorMode::embedded;
}

PortalScreenCast::PortalScreenCast(QDBusConnection bus, PortalLimits limits)
    : bus_(std::move(bus))
    , limits_(limits)
{
}

PortalScreenCast::~PortalScreenCast()
{
    close();
}

QString PortalScreenCast::missingPortalMessage()
{
    return QStringLiteral(
        "Recording the screen on Wayland needs the desktop's screen sharing portal: install %1.")
        .arg(screenCastPortalPackages());
}

QString PortalScreenCast::timeoutMessage() const
{
    return QStringLiteral("The desktop's screen sharing did not answer within %1. Try again, or log out and "
                          "back in if it keeps happening.")
        .arg(spokenLength(limits_.answer));
}

QString PortalScreenCast::unchosenMessage() const
{
    return QStringLiteral("Nothing was chosen to share within %1, so the recording did not start.")
        .arg(spokenLength(limits_.chooser));
}

QString PortalScreenCast::nextToken()
{
    // One count for the whole process: the portal names sessions and requests after the bus
    // connection and the token, and a second sharing on the same connection must not reuse the
    // first one's session while the desktop may still be closing it.
    static std::atomic<int> tokens { 0 };
    // In process 4242 the first two tokens are "tavelo4242_1" and "tavelo4242_2". Only letters,
    // digits and underscores may appear, because request() makes the token an element of a D-Bus
    // object path.
    return QStringLiteral("tavelo%1_%2").arg(QCoreApplication::applicationPid()).arg(++tokens);
}

QCoro::Task<std::optional<PortalScreenCast::Offer>> PortalScreenCast::offer(
    QDBusConnection bus, std::chrono::milliseconds answerTimeout)
{
    auto message = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    message << kScreenCast;
    CallbackAwaiter<QDBusMessage> replied([&](auto done) {
        // This function is static and has no object to parent the watcher to, so the handler below
        // has to delete it.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, int(answerTimeout.count())));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, done] {
            // Deletion waits for the event loop, so the watcher can still be read on the next
            // line.
            watcher->deleteLater();
            done(watcher->reply());
        });
    });
    const QDBusMessage reply = co_await replied;
    co_return offerIn(reply);
}

// Shared by offer() and isOffered() so both judge a reply alike. An error reply and a property map
// without AvailableSourceTypes both mean there is no ScreenCast portal; a missing version or
// cursor mode only becomes 0.
std::optional<PortalScreenCast::Offer> PortalScreenCast::offerIn(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(lcCapture) << "no ScreenCast portal:" << reply.errorName() << reply.errorMessage();
        return std::nullopt;
    }
    const auto properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    if (!properties.contains(QStringLiteral("AvailableSourceTypes"))) {
        return std::nullopt;
    }
    Offer offer;
    offer.sourceTypes = properties.value(QStringLiteral("AvailableSourceTypes")).toUInt();
    offer.cursorModes = properties.value(QStringLiteral("AvailableCursorModes")).toUInt();
    offer.version = properties.value(QStringLiteral("version")).toUInt();
    return offer;
}

bool PortalScreenCast::isOffered(QDBusConnection bus, std::chrono::milliseconds timeout)
{
    auto message = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    message << kScreenCast;
    // QDBus::Block waits without running an event loop, so the calling thread stands still for up
    // to `timeout`.
    return offerIn(bus.call(message, QDBus::Block, int(timeout.count()))).has_value();
}

// `token` must be the same string as the "handle_token" inside `arguments`. The path to listen on
// is built from it, and with a different one the Response signal could arrive on a path nobody
// watches.
QCoro::Task<PortalScreenCast::Answer> PortalScreenCast::request(
    const char* method, QList<QVariant> arguments, QString token)
{
    // The portal names the Request object after the caller's unique name and the handle token.
    QString sender = bus_.baseService().mid(1);
    // The unique name ":1.42" loses its colon and becomes "1_42", so token "tavelo4242_1" is
    // awaited at "/org/freedesktop/portal/desktop/request/1_42/tavelo4242_1".
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = QStringLiteral("%1/request/%2/%3").arg(kPath, sender, token);

    auto message = QDBusMessage::createMethodCall(kService, kPath, kScreenCast, QString::fromLatin1(method));
    message.setArguments(arguments);

    // Start shows the chooser (unless a restore token replays the choice): the user may take a
    // while there. The call itself is answered at once.
    const bool chooser = qstrcmp(method, "Start") == 0;
    CallbackAwaiter<Answer> answered([this, message, expected, chooser](auto done) {
        // Nobody keeps this pointer: the object is a child of this one and deletes itself once it
        // has its answer, or goes with its parent.
        new PortalResponse(this, bus_, message, expected, limits_.answer,
            chooser ? limits_.chooser : limits_.answer, chooser, std::move(done));
    });
    co_return co_await answered;
}

// Turns an answer that is not a grant into the start's end: nothing for a cancelled chooser,
// an error the user can act on otherwise.
void PortalScreenCast::check(const Answer& answer, const char* step)
{
    // A cancel passes through without an exception, so the caller has to test for it before it
    // uses the results.
    if (answer.status == Answer::Status::granted || answer.status == Answer::Status::cancelled) {
        return;
    }
    qCWarning(lcCapture) << "ScreenCast" << step << "failed:" << int(answer.status) << answer.errorName
                         << answer.errorMessage;
    // Closed before throwing, so a failed start leaves no session behind. If CreateSession itself
    // failed, session_ is still empty and this does nothing.
    close();
    switch (answer.status) {
    case Answer::Status::timedOut:
        throw RecordingError::failed(timeoutMessage());
    case Answer::Status::unchosen:
        throw RecordingError::failed(unchosenMessage());
    case Answer::Status::refused:
        throw RecordingError::failed(
            QStringLiteral("The desktop did not allow Tavelo to record the screen."));
    // Reached by Status::failed. The four D-Bus errors below mean that the service, object,
    // interface or method does not exist, which installing a portal can mend; other errors are
    // shown with the desktop's own text.
    default:
        if (answer.errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || answer.errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")
            || answer.errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
            || answer.errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")) {
            throw RecordingError::failed(missingPortalMessage());
        }
        throw RecordingError::failed(
            QStringLiteral("The desktop's screen sharing failed: %1").arg(answer.errorMessage));
    }
}

// `choice` is taken by value because it is read after the first suspension, when a reference to
// the caller's object could dangle. On success the session stays open, and with it the streams,
// until close() or the destructor; the ways out that fail or are cancelled after session_ is set
// close it first.
QCoro::Task<std::optional<PortalScreenCast::Grant>> PortalScreenCast::open(Choice choice)
{
    // The requests' arguments are built before each co_await: GCC 12 cannot keep an initializer
    // list's array alive across the suspension.
    const QString createToken = nextToken();
    QVariantMap createOptions;
    createOptions.insert(QStringLiteral("handle_token"), createToken);
    // A second, separate token: the one above names this request, this one the session that
    // outlives it.
    createOptions.insert(QStringLiteral("session_handle_token"), nextToken());
    QList<QVariant> createArguments;
    createArguments << createOptions;
    const Answer created = co_await request("CreateSession", createArguments, createToken);
    check(created, "CreateSession");
    // Nothing to close yet, unlike at the two later cancels.
    if (created.status == Answer::Status::cancelled) {
        co_return std::nullopt;
    }
    session_ = objectPathOf(created.results.value(QStringLiteral("session_handle")));
    if (session_.isEmpty()) {
        throw RecordingError::failed(QStringLiteral("The desktop's screen sharing gave no session."));
    }
    // Watched from the moment the path is known, so an end of the session by the desktop is also
    // noticed while the chooser is still up.
    bus_.connect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(sessionClosed()));
    // Wrapped as an object path because D-Bus types are strict: a plain QString would be sent as a
    // string, and the later calls take the session as an object path.
    const QVariant session = QVariant::fromValue(QDBusObjectPath(session_));

    const QString selectToken = nextToken();
    QVariantMap selectOptions;
    selectOptions.insert(QStringLiteral("handle_token"), selectToken);
    // The explicit 32-bit unsigned type fixes what goes over the bus; an enum class in a QVariant
    // has no D-Bus type of its own.
    selectOptions.insert(QStringLiteral("types"), std::uint32_t(choice.source));
    selectOptions.insert(QStringLiteral("multiple"), false);
    selectOptions.insert(QStringLiteral("cursor_mode"), std::uint32_t(choice.cursor));
    selectOptions.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
    // Left out altogether when there is none, so the desktop is not handed an empty token to
    // restore from.
    if (!choice.restoreToken.isEmpty()) {
        selectOptions.insert(QStringLiteral("restore_token"), choice.restoreToken);
    }
    QList<QVariant> selectArguments;
    selectArguments << session << selectOptions;
    const Answer selected = co_await request("SelectSources", selectArguments, selectToken);
    check(selected, "SelectSources");
    if (selected.status == Answer::Status::cancelled) {
        close();
        co_return std::nullopt;
    }

    const QString startToken = nextToken();
    QVariantMap startOptions;
    startOptions.insert(QStringLiteral("handle_token"), startToken);
    QList<QVariant> startArguments;
    startArguments << session << QString() << startOptions;
    const Answer started = co_await request("Start", startArguments, startToken);
    check(started, "Start");
    if (started.status == Answer::Status::cancelled) {
        close();
        co_return std::nullopt;
    }

    Grant grant;
    grant.streams = streamsOf(started.results.value(QStringLiteral("streams")));
    grant.restoreToken = started.results.value(QStringLiteral("restore_token")).toString();
    // A grant without streams is useless to the caller, so it ends the session like a failure.
    if (grant.streams.empty()) {
        close();
        throw RecordingError::failed(QStringLiteral("The desktop's screen sharing gave nothing to record."));
    }

    auto remote
        = QDBusMessage::createMethodCall(kService, kPath, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
    remote << session << QVariantMap();
    CallbackAwaiter<QDBusMessage> replied([this, remote](auto done) {
        auto* watcher
            = new QDBusPendingCallWatcher(bus_.asyncCall(remote, int(limits_.answer.count())), this);
        // With this object as context, the handler is disconnected if it is destroyed before the
        // reply comes; the watcher, its child, goes at the same time.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done] {
            watcher->deleteLater();
            done(watcher->reply());
        });
    });
    const QDBusMessage reply = co_await replied;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        Answer failed;
        failed.errorName = reply.errorName();
        failed.errorMessage = reply.errorMessage();
        if (failed.errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            failed.status = Answer::Status::timedOut;
        }
        // Does not return: the status here is failed or timedOut, and check() throws for both. The
        // first argument below therefore exists.
        check(failed, "OpenPipeWireRemote");
    }
    // The descriptor is closed with the last copy of this QDBusUnixFileDescriptor, so whoever uses
    // its number has to keep the Grant or duplicate the descriptor.
    grant.pipeWire = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!grant.pipeWire.isValid()) {
        close();
        throw RecordingError::failed(
            QStringLiteral("The desktop's screen sharing gave no connection to PipeWire."));
    }
    co_return grant;
}

void PortalScreenCast::close()
{
    if (session_.isEmpty()) {
        return;
    }
    // Disconnected before Close is sent, so that an end asked for here does not come back through
    // sessionClosed() and emit closed().
    bus_.disconnect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(sessionClosed()));
    // Sent without waiting for a reply, which also keeps the destructor from blocking.
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, session_, kSession, QStringLiteral("Close")));
    session_.clear();
}

void PortalScreenCast::sessionClosed()
{
    // Guards against a signal that is delivered after close() has already cleared the session.
    if (session_.isEmpty()) {
        return;
    }
    qCInfo(lcCapture) << "the desktop ended the screen sharing session";
    bus_.disconnect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(sessionClosed()));
    // Cleared before the signal goes out, so a receiver that asks isOpen() gets false and one that
    // calls close() sends nothing to a session that is gone.
    session_.clear();
    emit closed();
}

} // namespace tavelo

#include "PortalScreenCast.moc"
