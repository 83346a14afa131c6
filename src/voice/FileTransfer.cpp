#include "voice/FileTransfer.h"

#include "core/Clock.h"
#include "net/TransportError.h"
#include "voice/VoiceLogging.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace tavelo {

namespace {

// The validator If-Range can use: a strong ETag (weak ones never match), else Last-Modified.
QByteArray validatorOf(const QNetworkReply& reply)
{
    const QByteArray etag = reply.rawHeader("ETag");
    if (!etag.isEmpty() && !etag.startsWith("W/")) return etag;
    return reply.rawHeader("Last-Modified");
}

// TOTAL of "Content-Range: bytes */TOTAL" (or of any other form), or -1.
qint64 rangeTotal(const QByteArray& contentRange)
{
    const int slash = contentRange.lastIndexOf('/');
    if (!contentRange.startsWith("bytes ") || slash < 0) return -1;
    bool ok = false;
    const qint64 total = contentRange.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok ? total : -1;
}

// The first byte of "Content-Range: bytes START-END/TOTAL", or -1.
qint64 rangeStart(const QByteArray& contentRange)
{
    if (!contentRange.startsWith("bytes ")) return -1;
    const int dash = contentRange.indexOf('-');
    if (dash < 0) return -1;
    bool ok = false;
    const qint64 start = contentRange.mid(6, dash - 6).trimmed().toLongLong(&ok);
    return ok ? start : -1;
}

} // namespace

FileTransfer::FileTransfer(QNetworkAccessManager& network, QUrl url, QString partPath, QObject* parent)
    : QObject(parent)
    , network_(network)
    , url_(std::move(url))
    , partPath_(std::move(partPath))
    , file_(partPath_)
{
}

FileTransfer::~FileTransfer()
{
    stopReply();
}

void FileTransfer::setResume(const TransferResume& resume)
{
    if (resume.url == url_ && resume.partPath == partPath_) resume_ = resume;
}

TransferResume FileTransfer::resumeData() const
{
    return { url_, partPath_, written_, validator_ };
}

void FileTransfer::start()
{
    if (reply_ || ended_ || wholeOnDisk_) return;
    QNetworkRequest request(url_);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A part file shorter than the resume data says (changed behind our back) cannot be continued.
    if (resume_.bytes > 0 && QFileInfo(partPath_).size() < resume_.bytes) {
        qCInfo(lcVoice) << "download of" << url_.fileName()
                        << "starts over: its part file is shorter than recorded";
        resume_ = { url_, partPath_, 0, {} };
    }
    // Every byte may have come in an answer that still ended with an error; asking for the range
    // after the end would only earn a 416.
    if (expectedSize_ > 0 && resume_.bytes == expectedSize_ && QFileInfo(partPath_).size() == expectedSize_) {
        written_ = resume_.bytes;
        validator_ = resume_.validator;
        wholeOnDisk_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (ended_) return; // paused or cancelled meanwhile
                ended_ = true;
                emit finished();
            },
            Qt::QueuedConnection);
        return;
    }
    sentRange_ = resume_.canContinue();
    if (sentRange_) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(resume_.bytes) + '-');
        request.setRawHeader("If-Range", resume_.validator);
    }
    // Until an answer is accepted, the file on disk is what the resume data says.
    written_ = resume_.bytes;
    validator_ = resume_.validator;
    buffer_.resize(1 << 20);
    reply_ = network_.get(request);
    reply_->setReadBufferSize(kReadBufferSize);
    connect(reply_, &QNetworkReply::readyRead, this, &FileTransfer::readBody);
    connect(reply_, &QNetworkReply::finished, this, &FileTransfer::onFinished);
    lastActivity_ = Clock::shared().elapsed();
    Clock::shared().callAfter(idleTimeout_, this, [this] { checkIdle(); });
}

TransferResume FileTransfer::pause()
{
    ended_ = true;
    stopReply();
    file_.close();
    return resumeData();
}

void FileTransfer::cancel()
{
    ended_ = true;
    stopReply();
    file_.close();
    QFile::remove(partPath_);
}

void FileTransfer::stopReply()
{
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
}

void FileTransfer::fail(const QString& message, const TransferResume& resume)
{
    ended_ = true;
    stopReply();
    file_.close();
    if (!resume.canContinue() && resume.bytes == 0) QFile::remove(partPath_);
    emit failed(message, resume);
}

bool FileTransfer::acceptAnswer()
{
    if (accepted_) return true;
    const QVariant statusValue = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) return false;
    const int status = statusValue.toInt();
    status_ = status;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    contentLength_ = length.isValid() ? length.toLongLong() : -1;
    if (status == 200) {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(file_.errorString(), resume_);
            return false;
        }
        written_ = 0;
        validator_ = validatorOf(*reply_);
    } else if (status == 206 && sentRange_
        && rangeStart(reply_->rawHeader("Content-Range")) == resume_.bytes) {
        if (!file_.open(QIODevice::ReadWrite) || !file_.resize(resume_.bytes) || !file_.seek(resume_.bytes)) {
            fail(file_.errorString(), resume_);
            return false;
        }
        written_ = resume_.bytes;
        if (const QByteArray validator = validatorOf(*reply_); !validator.isEmpty()) validator_ = validator;
    } else if (status == 416 && sentRange_) {
        // Nothing lies past the resume offset: the part is the whole file when it has the size the
        // caller expects (or, expecting none, the size the server gives); else it is not this file.
        const qint64 total = rangeTotal(reply_->rawHeader("Content-Range"));
        const bool whole = expectedSize_ > 0
            ? resume_.bytes == expectedSize_ && (total < 0 || total == expectedSize_)
            : total == resume_.bytes;
        if (whole) {
            written_ = resume_.bytes;
            ended_ = true;
            stopReply();
            emit finished();
        } else {
            qCInfo(lcVoice)
                << "download of" << url_.fileName()
                << "starts over: the server has no bytes past the part file, which is not the whole file";
            restartWhole();
        }
        return false;
    } else {
        // Not the file (an error page, a range we did not ask for): nothing of it is written, and
        // the bytes already on disk stay usable.
        fail(QStringLiteral("The server answered with status %1.").arg(status), resume_);
        return false;
    }
    bodyStart_ = written_;
    accepted_ = true;
    return true;
}

void FileTransfer::restartWhole()
{
    stopReply();
    resume_ = { url_, partPath_, 0, {} };
    // From the event loop: this runs inside the old reply's signal.
    QMetaObject::invokeMethod(
        this, [this] { start(); }, Qt::QueuedConnection);
}

void FileTransfer::readBody()
{
    if (!reply_ || !acceptAnswer()) return;
    lastActivity_ = Clock::shared().elapsed();
    bool wrote = false;
    while (reply_->bytesAvailable() > 0) {
        const qint64 count = reply_->read(buffer_.data(), qint64(buffer_.size()));
        if (count <= 0) break;
        if (file_.write(buffer_.data(), count) != count) {
            const QString message = file_.errorString();
            fail(message, resumeData());
            return;
        }
        written_ += count;
        wrote = true;
    }
    if (wrote) emit progress(written_);
}

void FileTransfer::onFinished()
{
    if (!reply_) return;
    readBody();
    if (!reply_) return; // failed while reading
    if (!accepted_) {
        // No HTTP answer at all: a transport failure with Qt's own text.
        fail(reply_->errorString(), resume_);
        return;
    }
    if (reply_->error() != QNetworkReply::NoError
        || (contentLength_ >= 0 && written_ - bodyStart_ < contentLength_)) {
        fail(reply_->error() != QNetworkReply::NoError ? reply_->errorString()
                                                       : QStringLiteral("The connection closed early."),
            resumeData());
        return;
    }
    if (!file_.flush()) {
        fail(file_.errorString(), resumeData());
        return;
    }
    if (expectedSize_ > 0 && written_ != expectedSize_) {
        // Short: what arrived may still be continued. Long: the file is not the one listed.
        TransferResume resume
            = written_ < expectedSize_ ? resumeData() : TransferResume { url_, partPath_, 0, {} };
        fail(QStringLiteral("The file has %1 bytes instead of %2.").arg(written_).arg(expectedSize_), resume);
        return;
    }
    ended_ = true;
    stopReply();
    file_.close();
    emit finished();
}

void FileTransfer::checkIdle()
{
    if (!reply_) return;
    const double idle = Clock::shared().elapsed() - lastActivity_;
    if (idle >= idleTimeout_) {
        fail(TransportError::timedOut().message(), accepted_ ? resumeData() : resume_);
        return;
    }
    Clock::shared().callAfter(idleTimeout_ - idle, this, [this] { checkIdle(); });
}

} // namespace tavelo
