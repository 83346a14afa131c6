#include "voice/CheckedDownload.h"

#include "core/Clock.h"
#include "net/PlannerError.h"
#include "net/TransportError.h"
#include "voice/FileTransfer.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPromise>
#include <QTemporaryFile>

#include <stdexcept>

namespace tavelo {

namespace {

// How one transfer ended: the file is whole, or the reason it is not.
struct TransferEnd {
    bool whole = false;
    int status = 0;
    TransportError failure { QString() };
};

} // namespace

QCoro::Task<void> downloadChecked(QNetworkAccessManager& network, QObject* context, CheckedDownload download)
{
    QString partPath;
    {
        QTemporaryFile part(download.destination + QStringLiteral(".XXXXXX") + kDownloadSuffix.toString());
        part.setAutoRemove(false);
        if (!part.open()) throw std::runtime_error(part.errorString().toStdString());
        partPath = part.fileName();
    }

    auto* transfer = new FileTransfer(network, download.url, partPath, context);
    transfer->setIdleTimeout(download.stallSeconds);
    auto promise = std::make_shared<QPromise<TransferEnd>>();
    QFuture<TransferEnd> ended = promise->future();
    promise->start();
    auto finish = [promise, transfer](TransferEnd end) {
        if (promise->future().isFinished()) return;
        transfer->disconnect();
        promise->addResult(end);
        promise->finish();
    };
    QObject::connect(
        transfer, &FileTransfer::progress, context, [transfer, progress = download.progress](qint64 written) {
            const qint64 total = transfer->contentLength();
            if (progress && total > 0) progress(std::min(1.0, double(written) / double(total)));
        });
    QObject::connect(transfer, &FileTransfer::finished, context, [finish, transfer] {
        finish({ true, transfer->status(), TransportError(QString()) });
    });
    QObject::connect(transfer, &FileTransfer::failed, context, [finish, transfer](const QString& message) {
        finish({ false, transfer->status(), TransportError(message) });
    });
    Clock::shared().callAfter(download.limitSeconds, transfer, [promise, finish, transfer] {
        if (promise->future().isFinished()) return;
        transfer->cancel();
        finish({ false, 0, TransportError::timedOut() });
    });
    transfer->start();

    const TransferEnd end = co_await ended;
    // Disconnected when it ended, so nothing of this transfer (a late progress report, the time
    // limit) reaches the caller now.
    transfer->deleteLater();

    if (!end.whole) {
        QFile::remove(partPath);
        // An HTTP answer that is not the file is the hub's "no"; anything else is the network's.
        if (end.status != 0 && end.status != 200) throw PlannerError::unavailable(download.refusal);
        throw end.failure;
    }
    // Any 200 body is not necessarily the file: a captive portal's page, for one, must not take
    // its place.
    if (!download.isWhole(partPath)) {
        QFile::remove(partPath);
        throw PlannerError::unavailable(download.mismatch.isEmpty() ? download.refusal : download.mismatch);
    }
    QFile::remove(download.destination);
    if (!QFile::rename(partPath, download.destination)) {
        QFile::remove(partPath);
        throw std::runtime_error(
            QStringLiteral("The file %1 could not be put in place.").arg(download.destination).toStdString());
    }
}

} // namespace tavelo
