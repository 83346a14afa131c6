#pragma once

#include <QByteArray>
#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <vector>

class QNetworkAccessManager;

namespace tavelo {

// What it takes to continue a half-fetched file.
struct TransferResume {
    QUrl url; // the address asked for, never a redirect target (signed targets expire)
    QString partPath; // the file holding the bytes so far
    qint64 bytes = 0; // how many bytes of the file it holds
    QByteArray validator; // the answer's strong ETag, else its Last-Modified; empty when it had neither

    // A continuation needs bytes and something to check that the file did not change meanwhile.
    bool canContinue() const { return bytes > 0 && !validator.isEmpty(); }
    bool operator==(const TransferResume& other) const = default;
};

// One file fetched over HTTP straight to disk, resumable. The body is streamed into `partPath` as
// it arrives (the reply's read buffer is capped, so memory stays flat whatever the size), with
// "Accept-Encoding: identity" so that byte counts and ranges are the file's own bytes. Redirects
// are followed. Given resume data it sends "Range" with "If-Range": a 206 from the resume offset
// appends, a 200 starts the file again. A part that already holds the expected size is not asked
// for again, and a 416 (nothing past the offset) either completes the part or starts the file again.
//
// A transfer succeeds only with a 200, or a 206 that continues its resume, whose body arrived whole
// and, when an expected size is set, has exactly that size. Everything else fails, carrying what is
// needed to go on. After pause() or cancel() the transfer sends no further signal.
class FileTransfer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReadBufferSize = 4 << 20;
    // Seconds without a byte (on the shared Clock) after which the transfer fails as timed out.
    static constexpr double kIdleTimeoutSeconds = 60;

    FileTransfer(QNetworkAccessManager& network, QUrl url, QString partPath, QObject* parent = nullptr);
    ~FileTransfer() override;

    // The size the finished file must have; 0 or less accepts any size.
    void setExpectedSize(qint64 bytes) { expectedSize_ = bytes; }
    // Seconds without a byte after which the transfer fails (kIdleTimeoutSeconds unless set).
    void setIdleTimeout(double seconds) { idleTimeout_ = seconds; }
    // Continues from earlier resume data of the same address and file (other data is ignored).
    void setResume(const TransferResume& resume);

    void start();
    // Stops at once and returns the resume data; the part file stays.
    TransferResume pause();
    // Stops at once and removes the part file.
    void cancel();

    const QUrl& url() const { return url_; }
    const QString& partPath() const { return partPath_; }
    bool isRunning() const { return reply_ != nullptr; }
    // Bytes of the file on disk, counting those of earlier attempts it continues.
    qint64 bytesWritten() const { return written_; }
    TransferResume resumeData() const;
    // The HTTP status of the answer, 0 while none came (or the connection failed before one).
    int status() const { return status_; }
    // The body size the answer announced, -1 when it did not say.
    qint64 contentLength() const { return contentLength_; }

signals:
    void progress(qint64 bytesWritten);
    // The part file holds the whole file.
    void finished();
    // The transfer stopped short: a failed connection, a time-out, an answer that is not the file,
    // a body of the wrong size or a write error. `resume` says how to go on.
    void failed(const QString& message, const tavelo::TransferResume& resume);

private:
    bool acceptAnswer();
    void restartWhole();
    void readBody();
    void onFinished();
    void checkIdle();
    void stopReply();
    void fail(const QString& message, const TransferResume& resume);

    QNetworkAccessManager& network_;
    QUrl url_;
    QString partPath_;
    qint64 expectedSize_ = 0;
    double idleTimeout_ = kIdleTimeoutSeconds;
    int status_ = 0;
    TransferResume resume_;
    bool sentRange_ = false;
    bool accepted_ = false;
    bool ended_ = false;
    bool wholeOnDisk_ = false; // the part held the whole file at start(); finished() is on its way
    qint64 written_ = 0;
    qint64 bodyStart_ = 0; // written_ when this answer's body began
    qint64 contentLength_ = -1; // of this answer, when it said
    QByteArray validator_;
    QFile file_;
    QPointer<QNetworkReply> reply_;
    double lastActivity_ = 0;
    std::vector<char> buffer_;
};

} // namespace tavelo
