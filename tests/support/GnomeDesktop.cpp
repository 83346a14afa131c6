#include "support/GnomeDesktop.h"
#include "BuildPaths.h"

#include "capture/PipeWireStream.h"
#include "support/UnixSocket.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <cstdlib>
#include <vector>

namespace tavelo::test {

namespace {

const QString kRemoteDesktop = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kScreenCast = QStringLiteral("org.gnome.Mutter.ScreenCast");
// The connector of the compositor's first virtual monitor.
const QString kVirtualMonitor = QStringLiteral("Meta-0");
constexpr int kLeftButton = 0x110; // BTN_LEFT

QDBusMessage callOn(const QString& service, const QString& path, const QString& interface,
    const QString& method, const QList<QVariant>& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

} // namespace

QString GnomeDesktop::problem()
{
    const QString problem = qEnvironmentVariable("TAVELO_GNOME_PROBLEM");
    if (!problem.isEmpty()) return problem;
    if (qEnvironmentVariable("TAVELO_GNOME_SESSION") != QStringLiteral("1"))
        return QStringLiteral("not run inside scripts/lib/wayland-session.sh");
    return {};
}

GnomeDesktop::GnomeDesktop()
{
    QDBusMessage reply = callOn(kRemoteDesktop, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
        kRemoteDesktop, QStringLiteral("CreateSession"));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failure_ = QStringLiteral("no remote desktop session: ") + reply.errorMessage();
        return;
    }
    remoteSession_ = reply.arguments().value(0).value<QDBusObjectPath>().path();
    reply = callOn(kRemoteDesktop, remoteSession_, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), { kRemoteDesktop + QStringLiteral(".Session"), QStringLiteral("SessionId") });
    const QString id = reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    reply = callOn(kScreenCast, QStringLiteral("/org/gnome/Mutter/ScreenCast"), kScreenCast,
        QStringLiteral("CreateSession"),
        { QVariantMap { { QStringLiteral("remote-desktop-session-id"), id } } });
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failure_ = QStringLiteral("no screen cast session: ") + reply.errorMessage();
        return;
    }
    const QString castSession = reply.arguments().value(0).value<QDBusObjectPath>().path();
    // The pointer drawn into the picture, so that screenshots show where it is.
    reply = callOn(kScreenCast, castSession, kScreenCast + QStringLiteral(".Session"),
        QStringLiteral("RecordMonitor"),
        { kVirtualMonitor, QVariantMap { { QStringLiteral("cursor-mode"), QVariant::fromValue(uint(1)) } } });
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failure_ = QStringLiteral("the monitor can't be cast: ") + reply.errorMessage();
        return;
    }
    castStream_ = reply.arguments().value(0).value<QDBusObjectPath>().path();
    QDBusConnection::sessionBus().connect(kScreenCast, castStream_, kScreenCast + QStringLiteral(".Stream"),
        QStringLiteral("PipeWireStreamAdded"), this, SLOT(streamAdded(uint)));
    if (!call(QStringLiteral("Start"), {})) return;
    if (!waitUntil([this] { return node_ != 0; }, std::chrono::seconds(30))) {
        failure_ = QStringLiteral("the monitor's cast gave no PipeWire stream");
        return;
    }
    const int fd = connectUnixSocket(
        QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("pipewire-0")));
    if (fd < 0) {
        failure_ = QStringLiteral("no PipeWire server in the session");
        return;
    }
    screen_ = std::make_shared<PipeWireStream>();
    PipeWireStream::Options options;
    options.node = node_;
    QString error;
    if (!screen_->start(fd, options, &error) || !screen_->waitForPicture(std::chrono::seconds(30))) {
        failure_ = QStringLiteral("the monitor's cast gave no picture ") + error;
        return;
    }
    screen_->withPicture([&](const std::uint8_t*, QSize size, double) { monitor_ = size; });
}

GnomeDesktop::~GnomeDesktop()
{
    if (screen_) screen_->stop();
    if (!remoteSession_.isEmpty()) call(QStringLiteral("Stop"), {});
}

void GnomeDesktop::streamAdded(uint node)
{
    node_ = node;
}

bool GnomeDesktop::call(const QString& method, const QList<QVariant>& arguments)
{
    const QDBusMessage reply = callOn(
        kRemoteDesktop, remoteSession_, kRemoteDesktop + QStringLiteral(".Session"), method, arguments);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    failure_ = method + QStringLiteral(": ") + reply.errorMessage();
    return false;
}

QImage GnomeDesktop::screenshot(std::chrono::milliseconds timeout)
{
    if (!screen_) return {};
    const std::uint64_t before = screen_->pictures();
    if (!waitUntil([&] { return screen_->pictures() > before; }, timeout)) return {};
    QImage image;
    screen_->withPicture([&](const std::uint8_t* bgrx, QSize size, double) {
        image = QImage(bgrx, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32).copy();
    });
    return image;
}

bool GnomeDesktop::movePointer(QPointF position)
{
    return call(QStringLiteral("NotifyPointerMotionAbsolute"), { castStream_, position.x(), position.y() });
}

bool GnomeDesktop::movePointerAndWait(QPointF position)
{
    if (!movePointer(position)) return false;
    // The first picture may have been under way before the move came in.
    for (int i = 0; i < 2; ++i) {
        if (screenshot(std::chrono::seconds(30)).isNull()) {
            failure_ = QStringLiteral("the desktop drew nothing after the pointer moved");
            return false;
        }
    }
    return true;
}

bool GnomeDesktop::click()
{
    return call(QStringLiteral("NotifyPointerButton"), { kLeftButton, true })
        && call(QStringLiteral("NotifyPointerButton"), { kLeftButton, false });
}

std::optional<GnomeDesktop::Chooser> GnomeDesktop::findChooser(const QImage& screen)
{
    // The chooser's Share button: a patch of the theme's accent blue, paler while no entry of the
    // list is picked, right under a strip of the header bar's grey. Whatever else is on the screen
    // (the tick box beside "Remember this selection" is blue too) is not all of that.
    const auto near = [](QRgb p, QRgb colour) {
        return std::abs(qRed(p) - qRed(colour)) <= 8 && std::abs(qGreen(p) - qGreen(colour)) <= 8
            && std::abs(qBlue(p) - qBlue(colour)) <= 8;
    };
    const QRgb accent = qRgb(53, 132, 228), paleAccent = qRgb(144, 183, 231), header = qRgb(235, 235, 235);
    const auto blue = [&](QRgb p) { return near(p, accent) || near(p, paleAccent); };
    const auto isButton = [&](const QRect& box, int area) {
        if (area < 800 || box.width() < 50 || box.width() > 200 || box.height() < 20 || box.height() > 60
            || box.top() < 2)
            return false;
        int grey = 0;
        for (int x = box.left(); x <= box.right(); ++x)
            grey += near(screen.pixel(x, box.top() - 2), header);
        return grey * 10 >= box.width() * 8;
    };
    const int w = screen.width(), h = screen.height();
    std::vector<char> seen(std::size_t(w) * std::size_t(h), 0);
    std::optional<QRect> best;
    std::vector<QPoint> queue;
    for (int y = 0; y < h && !best; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < w && !best; ++x) {
            if (seen[std::size_t(y) * w + x] || !blue(row[x])) continue;
            QRect box(x, y, 1, 1);
            int area = 0;
            queue.assign(1, QPoint(x, y));
            seen[std::size_t(y) * w + x] = 1;
            while (!queue.empty()) {
                const QPoint p = queue.back();
                queue.pop_back();
                ++area;
                box |= QRect(p, QSize(1, 1));
                for (const QPoint d : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
                    const QPoint n = p + d;
                    if (n.x() < 0 || n.y() < 0 || n.x() >= w || n.y() >= h) continue;
                    char& mark = seen[std::size_t(n.y()) * w + n.x()];
                    if (mark || !blue(screen.pixel(n))) continue;
                    mark = 1;
                    queue.push_back(n);
                }
            }
            if (isButton(box, area)) best = box;
        }
    }
    if (!best) return std::nullopt;
    Chooser chooser;
    chooser.share = *best;
    chooser.shareEnabled = near(screen.pixel(best->left() + 3, best->center().y()), accent);
    // The header bar runs left from Share to the dialog's edge, where the dark desktop begins;
    // Cancel sits at its far end. A row just above the buttons holds no title text.
    const int headerRow = best->top() - 2;
    int left = best->left();
    while (left > 0 && near(screen.pixel(left - 1, headerRow), header))
        --left;
    chooser.cancel = QPoint(left + 30, best->center().y());
    // The list's first entry: the first white band below the buttons, in the dialog's middle.
    const int middle = (left + best->right()) / 2;
    for (int y = best->bottom() + 1; y < h; ++y) {
        if (screen.pixel(middle, y) != qRgb(255, 255, 255)) continue;
        int end = y;
        while (end + 1 < h && screen.pixel(middle, end + 1) == qRgb(255, 255, 255))
            ++end;
        if (end - y >= 20) {
            chooser.firstEntry = QPoint(middle, (y + end) / 2);
            break;
        }
        y = end;
    }
    return chooser;
}

bool GnomeDesktop::pressKey(std::uint32_t keysym)
{
    return call(QStringLiteral("NotifyKeyboardKeysym"), { keysym, true })
        && call(QStringLiteral("NotifyKeyboardKeysym"), { keysym, false });
}

bool GnomeDesktop::cycleWindows()
{
    constexpr std::uint32_t altKey = 0xffe9, escapeKey = 0xff1b; // XK_Alt_L, XK_Escape
    const bool pressed = call(QStringLiteral("NotifyKeyboardKeysym"), { altKey, true });
    const bool cycled = pressed && pressKey(escapeKey);
    return call(QStringLiteral("NotifyKeyboardKeysym"), { altKey, false }) && cycled;
}

bool GnomeDesktop::answerChooser(Answer answer, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    bool answered = false;
    int nudge = 0;
    // The chooser has no parent window on the desktop, and the desktop does not always let a new
    // window take the focus from the one in use: then it places the chooser below that one, here the
    // moving picture that fills the monitor, and the chooser is never seen. A person would bring it
    // forward from behind; the desktop's key for the next window does that.
    QDeadlineTimer lookBehind(std::chrono::seconds(5));
    while (!deadline.hasExpired()) {
        // A nudge of the pointer makes the compositor send a picture even on a still screen.
        movePointer(QPointF(2 + ++nudge % 2, 2));
        const QImage screen = screenshot(std::chrono::seconds(1));
        if (screen.isNull()) continue;
        const std::optional<Chooser> chooser = findChooser(screen);
        if (!chooser) {
            if (answered) return true;
            if (lookBehind.hasExpired()) {
                cycleWindows();
                lookBehind.setRemainingTime(std::chrono::seconds(5));
            }
            continue;
        }
        if (answer == Answer::cancel) {
            answered = movePointer(chooser->cancel) && click();
        } else if (chooser->shareEnabled) {
            answered = movePointer(chooser->share.center()) && click();
        } else if (chooser->firstEntry) {
            movePointer(*chooser->firstEntry) && click();
        }
    }
    if (qEnvironmentVariableIsSet("TAVELO_ARTIFACTS_DIR"))
        screenshot().save(QDir(qEnvironmentVariable("TAVELO_ARTIFACTS_DIR"))
                              .filePath(QStringLiteral("unanswered-chooser.png")));
    failure_ = answered ? QStringLiteral("the chooser stayed after its answer")
                        : QStringLiteral("no chooser came");
    return false;
}

MovingPictureClient::MovingPictureClient(Kind kind)
{
    QStringList arguments;
    if (kind == Kind::busy) arguments << QStringLiteral("--busy");
    if (kind == Kind::window) arguments << QStringLiteral("--window");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(TAVELO_MOVING_PICTURE), arguments);
    if (!process_.waitForStarted()) {
        failure_ = QStringLiteral("the moving picture did not start");
        return;
    }
    QDeadlineTimer deadline(30000);
    while (!process_.canReadLine()) {
        if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime()))) {
            failure_ = QStringLiteral("the moving picture showed nothing");
            return;
        }
    }
}

MovingPictureClient::~MovingPictureClient()
{
    process_.kill();
    process_.waitForFinished();
}

} // namespace tavelo::test
