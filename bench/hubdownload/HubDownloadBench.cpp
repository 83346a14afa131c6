// Fetches a generated file from a loopback hub with the model downloads' FileTransfer and prints the
// throughput and the memory the transfer added. The hub runs on its own thread, as a remote server
// would, so the figures are those of the client.
//
//   bench_hubdownload [MEGABYTES]   (default 2000: a 2 GB file)

#include "ProcessStatus.h"
#include "support/LoopbackHttpServer.h"
#include "voice/FileTransfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QThread>

#include <future>
#include <iostream>

namespace {

constexpr qint64 patternBlock = 1 << 20;

// The byte at `offset` of the generated file: a repeating pattern whose blocks start with their number.
char byteAt(qint64 offset)
{
    return offset % patternBlock == 0 ? char(offset / patternBlock)
                                      : char(((offset % patternBlock) * 131) & 0xFF);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 2000;
    const qint64 size = megabytes * 1'000'000;

    // The hub: pieces of at most 1 MiB, cut from two pattern blocks so no piece wraps.
    std::promise<QUrl> address;
    QThread hubThread;
    QObject::connect(&hubThread, &QThread::started, [&address] {
        auto* hub = new tavelo::test::LoopbackHttpServer;
        QObject::connect(QThread::currentThread(), &QThread::finished, hub, [hub] { delete hub; });
        hub->route("/model/resolve/main/weights.safetensors", [](const tavelo::test::HttpRequest& request) {
            static const QByteArray blocks = [] {
                QByteArray bytes(2 * patternBlock, Qt::Uninitialized);
                for (qint64 i = 0; i < bytes.size(); ++i)
                    bytes[i] = char((i * 131) & 0xFF);
                return bytes;
            }();
            const qint64 fileSize = request.header("x-size").toLongLong();
            return tavelo::test::HttpResponse::generatedFile(
                request, fileSize,
                [](qint64 offset, qint64 length) {
                    QByteArray piece(blocks.constData() + offset % patternBlock, length);
                    // Each block starts with its number, so a misplaced piece shows up in the check below.
                    for (qint64 at = (patternBlock - offset % patternBlock) % patternBlock; at < length;
                         at += patternBlock) {
                        piece[at] = byteAt(offset + at);
                    }
                    return piece;
                },
                "\"weights-v1\"");
        });
        address.set_value(hub->url(QStringLiteral("/model/resolve/main/weights.safetensors")));
    });
    hubThread.start();
    const QUrl url = address.get_future().get();

    QTemporaryDir folder(QStringLiteral("/var/tmp/tavelo-hubdownload-XXXXXX"));
    const QString part = folder.path() + QStringLiteral("/weights.part");
    QNetworkAccessManager network;

    const qint64 baselineKB = statusKilobytes("VmRSS");
    QElapsedTimer timer;
    QEventLoop loop;
    QString failure;
    {
        // A plain request header tells the hub how big a file to make.
        struct SizedNetwork : QNetworkAccessManager {
            qint64 size = 0;
            QNetworkReply* createRequest(
                Operation op, const QNetworkRequest& request, QIODevice* data) override
            {
                QNetworkRequest sized(request);
                sized.setRawHeader("X-Size", QByteArray::number(size));
                return QNetworkAccessManager::createRequest(op, sized, data);
            }
        } sizedNetwork;
        sizedNetwork.size = size;
        tavelo::FileTransfer transfer(sizedNetwork, url, part);
        transfer.setExpectedSize(size);
        QObject::connect(&transfer, &tavelo::FileTransfer::finished, &loop, &QEventLoop::quit);
        QObject::connect(&transfer, &tavelo::FileTransfer::failed, &loop, [&](const QString& message) {
            failure = message;
            loop.quit();
        });
        timer.start();
        transfer.start();
        loop.exec();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 peakKB = statusKilobytes("VmHWM");
    hubThread.quit();
    hubThread.wait();

    if (!failure.isEmpty()) {
        std::cerr << "transfer failed: " << failure.toStdString() << std::endl;
        return 1;
    }
    // Spot checks of the file against the generator.
    QFile written(part);
    if (written.size() != size || !written.open(QIODevice::ReadOnly)) {
        std::cerr << "file has " << written.size() << " bytes instead of " << size << std::endl;
        return 1;
    }
    for (qint64 offset : { qint64(0), size / 3, size / 2 + 12345, 7 * patternBlock, size - 1 }) {
        written.seek(offset);
        char byte = 0;
        written.getChar(&byte);
        if (byte != byteAt(offset)) {
            std::cerr << "wrong byte at " << offset << std::endl;
            return 1;
        }
    }
    std::cout << "hubdownload_size: " << size / 1'000'000 << " MB\n";
    std::cout << "hubdownload_throughput: " << qRound(size / 1e6 / seconds) << " MB/s\n";
    std::cout << "hubdownload_peak_rss: " << peakKB / 1024 << " MB\n";
    std::cout << "hubdownload_memory_growth: " << (peakKB - baselineKB) / 1024 << " MB" << std::endl;
    return 0;
}
