#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavelo {

class PortalResponse;

// How long the desktop's ScreenCast portal has to answer. The chooser waits for the user, who may
// take a while; everything else (the calls themselves, and the requests that show nothing) a
// working portal answers at once.
struct PortalLimits {
    static constexpr std::chrono::milliseconds kAnswer = std::chrono::seconds(30);
    static constexpr std::chrono::milliseconds kChooser = std::chrono::minutes(5);

    std::chrono::milliseconds answer = kAnswer;
    std::chrono::milliseconds chooser = kChooser;
};

// One session of the desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast): the
// desktop's chooser picks a monitor or a window (or an earlier choice is replayed from its
// restore token), and the session hands back a PipeWire connection that carries the streams.
// Every request is answered through its Request object's Response signal, which is watched
// before the call is made so a quick answer is not missed. Lives on the thread of its bus.
class PortalScreenCast : public QObject {
    Q_OBJECT

public:
    static constexpr auto kAnswerTimeout = PortalLimits::kAnswer;

    // Bit values of the portal's AvailableSourceTypes and AvailableCursorModes.
    enum class SourceType : std::uint32_t { monitor = 1, window = 2 };
    enum class CursorMode : std::uint32_t { hidden = 1, embedded = 2, metadata = 4 };

    struct Offer {
        std::uint32_t sourceTypes = 0;
        std::uint32_t cursorModes = 0;
        std::uint32_t version = 0;

        bool offers(SourceType type) const { return sourceTypes & std::uint32_t(type); }
        // The pointer as data where the desktop gives it (GNOME, KDE); drawn into the picture
        // where it does not (wlroots).
        CursorMode bestCursorMode() const;
        bool operator==(const Offer&) const = default;
    };

    struct Choice {
        SourceType source = SourceType::monitor;
        CursorMode cursor = CursorMode::metadata;
        // From an earlier session of the same kind; empty asks the user.
        QString restoreToken;
    };

    struct Stream {
        std::uint32_t node = 0; // PipeWire node id
        // In the desktop's logical coordinates; only for monitors, and only when the desktop says.
        std::optional<QPoint> position;
        std::optional<QSize> size;
        std::optional<SourceType> source;
        bool operator==(const Stream&) const = default;
    };

    struct Grant {
        std::vector<Stream> streams;
        // Replays this choice without the chooser next time; empty when the desktop gave none.
        QString restoreToken;
        // A connection to the PipeWire server that shows only these streams.
        QDBusUnixFileDescriptor pipeWire;
    };

    explicit PortalScreenCast(QDBusConnection bus = QDBusConnection::sessionBus(), PortalLimits limits = {});
    // Closes the session.
    ~PortalScreenCast() override;

    // What the desktop's portal offers; nothing when there is no ScreenCast portal on the bus.
    static QCoro::Task<std::optional<Offer>> offer(QDBusConnection bus = QDBusConnection::sessionBus(),
        std::chrono::milliseconds answerTimeout = kAnswerTimeout);

    // Nothing when the user cancelled the chooser. Throws RecordingError (failed) with a message
    // for the user when there is no portal, it refuses, or it does not answer in time. Once.
    QCoro::Task<std::optional<Grant>> open(Choice choice);
    // Ends the session (and with it the streams); harmless when none is open.
    void close();

    bool isOpen() const { return !session_.isEmpty(); }

    static QString missingPortalMessage();
    // Whether the desktop offers a ScreenCast portal, asked and waited for on this thread.
    static bool isOffered(QDBusConnection bus = QDBusConnection::sessionBus(),
        std::chrono::milliseconds timeout = std::chrono::seconds(2));

signals:
    // The desktop ended the session itself (its "stop sharing"), not through close().
    void closed();

private slots:
    void sessionClosed();

private:
    friend class PortalResponse;
    struct Answer;

    static std::optional<Offer> offerIn(const QDBusMessage& reply);
    QCoro::Task<Answer> request(const char* method, QList<QVariant> arguments, QString token);
    // Turns an answer that is neither a grant nor a cancel into the start's end: the session
    // closed, and an error the user can act on.
    void check(const Answer& answer, const char* step);
    static QString nextToken();
    QString timeoutMessage() const;
    QString unchosenMessage() const;

    QDBusConnection bus_;
    PortalLimits limits_;
    QString session_; // object path of the open session
};

} // namespace tavelo
