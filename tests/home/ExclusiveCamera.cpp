/*
 * Serves a flat-coloured YUV4MPEG2 stream over a Unix socket to one reader at a time, standing in
 * for a camera that cannot be shared. The constructor has the socket listening before it starts
 * the thread, so a reader can connect as soon as construction ends. That thread's loop accepts or
 * refuses readers, paces frames and sends without blocking, while counters record what happened.
 * The destructor wakes the loop through a pipe and joins it before closing the descriptors it
 * polls.
 */
#include "ExclusiveCamera.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavelo::test {

namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(33);

// Converts the colour to full-range YCbCr and repeats each value over its plane: (230, 120, 30)
// gives 143, 64, 190. Chroma sides round up, so 5 × 3 pixels need 15 luma bytes and 3 × 2 = 6 for
// each chroma plane.
QByteArray flatFrame(QColor colour, QSize size)
{
    const double r = colour.red(), g = colour.green(), b = colour.blue();
    const auto byte = [](double v) { return char(std::clamp(int(std::lround(v)), 0, 255)); };
    const char y = byte(0.299 * r + 0.587 * g + 0.114 * b);
    const char u = byte(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
    const char v = byte(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
    const int luma = size.width() * size.height();
    const int chroma = (size.width() + 1) / 2 * ((size.height() + 1) / 2);
    return QByteArray("FRAME\n") + QByteArray(luma, y) + QByteArray(chroma, u) + QByteArray(chroma, v);
}

// Peeks without waiting: 0 bytes means the reader hung up, while EAGAIN means it is connected but
// silent.
bool peerClosed(int socket)
{
    char byte = 0;
    const ssize_t got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace

ExclusiveCamera::ExclusiveCamera(const QString& socketPath, QColor colour, QSize size)
    : path_(socketPath)
    , colour_(colour)
    , size_(size)
{
    // A socket file left at this path would make bind fail.
    QFile::remove(path_);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path_);
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 8) != 0)
        qFatal("The test camera's socket could not be opened: %s", std::strerror(errno));
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) qFatal("pipe2 failed");
    thread_ = std::thread([this] { run(); });
}

ExclusiveCamera::~ExclusiveCamera()
{
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe_[1], &stop, 1);
    thread_.join();
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    ::close(listener_);
    QFile::remove(path_);
}

void ExclusiveCamera::run()
{
    const QByteArray header = QStringLiteral("YUV4MPEG2 W%1 H%2 F30:1 Ip A1:1 C420jpeg\n")
                                  .arg(size_.width())
                                  .arg(size_.height())
                                  .toLatin1();
    const QByteArray frame = flatFrame(colour_, size_);
    int client = -1;
    QByteArray pending; // the rest of what the reader has been promised, so no frame is ever torn
    auto nextFrame = std::chrono::steady_clock::now();
    const auto disconnect = [&] {
        ::close(client);
        client = -1;
        pending.clear();
        inUse_ = false;
    };
    for (;;) {
        pollfd fds[3]
            = { { wakePipe_[0], POLLIN, 0 }, { listener_, POLLIN, 0 }, { client, POLLIN | POLLRDHUP, 0 } };
        // Sleeps at most until the next frame is due; a time already past becomes 0, since a
        // negative timeout would make poll wait forever.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextFrame - std::chrono::steady_clock::now());
        ::poll(fds, client >= 0 ? 3 : 2, std::max<int>(0, int(wait.count())));
        if (fds[0].revents) break;
        // Comes before the accept, so a reader that closes and reconnects at once is served, not
        // refused.
        if (client >= 0 && fds[2].revents && peerClosed(client)) disconnect();
        if (fds[1].revents & POLLIN) {
            const int incoming = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (incoming >= 0) {
                // Asked again because the old reader may have left since poll returned.
                if (client >= 0 && !peerClosed(client)) {
                    ::close(incoming); // busy: one reader at a time
                    ++refused_;
                } else {
                    if (client >= 0) disconnect();
                    client = incoming;
                    pending = header;
                    ++served_;
                    inUse_ = true;
                }
            }
        }
        if (std::chrono::steady_clock::now() >= nextFrame) {
            nextFrame += kFrameInterval;
            // A slow reader with bytes still pending misses this frame, but the schedule moves on.
            if (client >= 0 && pending.isEmpty()) pending = frame;
        }
        if (client >= 0 && !pending.isEmpty()) {
            const ssize_t sent
                = ::send(client, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                // A partial send keeps the remainder for the next pass.
                pending.remove(0, sent);
            } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                disconnect();
            }
        }
    }
    if (client >= 0) ::close(client);
}

} // namespace tavelo::test
