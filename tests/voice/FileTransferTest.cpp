#include "ModelTestEnvironment.h"

#include "voice/FileTransfer.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

class FileTransferTest : public ModelStoreTest {
protected:
    // Runs `transfer` to its end; true when it finished.
    bool run(FileTransfer& transfer)
    {
        bool ended = false, succeeded = false;
        QObject::connect(&transfer, &FileTransfer::finished, [&] { ended = succeeded = true; });
        QObject::connect(&transfer, &FileTransfer::failed, [&](const QString&, const TransferResume& resume) {
            lastResume_ = resume;
            ended = true;
        });
        transfer.start();
        waitUntil([&] { return ended; });
        return succeeded;
    }
    void writePart(const QByteArray& bytes)
    {
        QFile file(part_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QNetworkAccessManager network_;
    QTemporaryDir dir_;
    QString part_ = dir_.path() + "/file.part";
    TransferResume lastResume_;
};

TEST_F(FileTransferTest, ContinuesOnlyWhatCanStillBeContinued)
{
    const QByteArray content = pattern(100'000, 1);
    auto etag = std::make_shared<QByteArray>("\"v1\"");
    hub_.route("/file",
        [content, etag](const HttpRequest& request) { return HttpResponse::file(request, content, *etag); });
    const QUrl url = hub_.url("/file");
    struct Case {
        const char* name;
        QByteArray onDisk;
        TransferResume resume;
        QByteArray serverEtag;
        QByteArray expectedRange;
    };
    const QList<Case> cases {
        { "matching resume appends", content.left(40'000), { url, part_, 40'000, "\"v1\"" }, "\"v1\"",
            "bytes=40000-" },
        { "changed file: the server sends it all", content.left(40'000), { url, part_, 40'000, "\"v0\"" },
            "\"v1\"", "bytes=40000-" },
        { "part file shorter than the resume: start over", content.left(1000),
            { url, part_, 40'000, "\"v1\"" }, "\"v1\"", "" },
        { "no validator: start over", content.left(40'000), { url, part_, 40'000, {} }, "\"v1\"", "" },
        { "another address's resume is ignored", content.left(40'000),
            { hub_.url("/other"), part_, 40'000, "\"v1\"" }, "\"v1\"", "" },
    };
    for (const Case& c : cases) {
        writePart(c.onDisk);
        *etag = c.serverEtag;
        hub_.clearRequests();
        FileTransfer transfer(network_, url, part_);
        transfer.setExpectedSize(content.size());
        transfer.setResume(c.resume);
        ASSERT_TRUE(run(transfer)) << c.name;
        EXPECT_EQ(hub_.requests().first().header("range"), c.expectedRange) << c.name;
        EXPECT_EQ(readFile(part_), content) << c.name;
        EXPECT_EQ(transfer.bytesWritten(), content.size()) << c.name;
    }
}

TEST_F(FileTransferTest, AFailureCarriesItsResumeData)
{
    const QByteArray content = pattern(300'000, 2);
    hub_.route("/file", [content](const HttpRequest& request) {
        HttpResponse response
            = HttpResponse::file(request, content, "W/\"weak\"", "Wed, 01 Jan 2026 00:00:00 GMT");
        if (request.header("range").isEmpty()) response.dropAfterBytes = 120'000;
        return response;
    });
    FileTransfer first(network_, hub_.url("/file"), part_);
    ASSERT_FALSE(run(first));
    EXPECT_EQ(lastResume_.url, hub_.url("/file"));
    EXPECT_EQ(lastResume_.bytes, QFile(part_).size());
    EXPECT_GT(lastResume_.bytes, 0);
    // A weak ETag cannot validate a range; the date can.
    EXPECT_EQ(lastResume_.validator, "Wed, 01 Jan 2026 00:00:00 GMT");

    FileTransfer second(network_, hub_.url("/file"), part_);
    second.setResume(lastResume_);
    ASSERT_TRUE(run(second));
    EXPECT_EQ(second.status(), 206) << "the date let the server send only the rest";
    EXPECT_EQ(readFile(part_), content);
}

TEST_F(FileTransferTest, APartThatHoldsTheWholeFileIsNotAskedForAgain)
{
    // The last try got every byte, but its answer still ended with an error.
    const QByteArray content = pattern(50'000, 3);
    hub_.route("/file",
        [content](const HttpRequest& request) { return HttpResponse::file(request, content, "\"v1\""); });
    const QUrl url = hub_.url("/file");
    writePart(content);
    FileTransfer transfer(network_, url, part_);
    transfer.setExpectedSize(content.size());
    transfer.setResume({ url, part_, content.size(), "\"v1\"" });
    ASSERT_TRUE(run(transfer));
    EXPECT_EQ(hub_.requestCount(), 0);
    EXPECT_EQ(transfer.bytesWritten(), content.size());
    EXPECT_EQ(readFile(part_), content);
}

TEST_F(FileTransferTest, AnUnsatisfiableRangeIsReadAgainstTheListedSize)
{
    const QByteArray content = pattern(50'000, 4);
    hub_.route("/file",
        [content](const HttpRequest& request) { return HttpResponse::file(request, content, "\"v1\""); });
    const QUrl url = hub_.url("/file");
    struct Case {
        const char* name;
        QByteArray onDisk;
        qint64 listedSize; // 0: none given
        QStringList ranges; // of the requests, in order
    };
    const QList<Case> cases {
        { "the whole file, no listed size: kept", content, 0, { "bytes=50000-" } },
        { "more than the file has: fetched again", content + pattern(7'000, 5), 0, { "bytes=57000-", "" } },
        { "more than listed: fetched again", content + pattern(7'000, 5), content.size(),
            { "bytes=57000-", "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePart(c.onDisk);
        hub_.clearRequests();
        FileTransfer transfer(network_, url, part_);
        transfer.setExpectedSize(c.listedSize);
        transfer.setResume({ url, part_, c.onDisk.size(), "\"v1\"" });
        ASSERT_TRUE(run(transfer));
        QStringList ranges;
        for (const HttpRequest& request : hub_.requests())
            ranges.append(QString::fromLatin1(request.header("range")));
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(readFile(part_), content);
        EXPECT_EQ(transfer.bytesWritten(), content.size());
    }
}

} // namespace
} // namespace tavelo::test
