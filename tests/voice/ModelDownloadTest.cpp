/*
 * Drives a ModelStore through downloading, pausing, resuming, stopping and deleting models while a
 * scripted HTTP hub answers for the listing and the files. A typical test routes the hub's
 * answers, makes a store, starts a download, waits for a status, then checks three things against
 * each other: the status, the files on disk and the requests the hub recorded. The routes have to
 * stand before the download starts, because the listing request goes out first and the file
 * requests follow from its answer. Handlers that must behave differently on a retry share a call
 * counter, so the first transfer can break and the next one succeed.
 */
#include "ModelTestEnvironment.h"

#include "voice/FileTransfer.h"
#include "voice/ModelCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

using Kind = ModelStatus::Kind;

// Expected when the hub did answer the listing request but not with a usable listing. It is
// compared word for word, so a change of the store's wording has to be made here too.
const QString unreachable = QStringLiteral("Couldn't reach Hugging Face to download the model.");

// Creates missing parent folders first, so tests can plant files in a model folder that no
// download has made yet. An existing file is overwritten. A failed ASSERT_TRUE returns from this
// helper alone; the calling test is marked as failed but runs on.
void makeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Adds helpers to the store fixture: two that read the hub's request log, one that serves a file
// slowly enough to interrupt, and one that tests for a download in progress.
class ModelDownloadTest : public ModelStoreTest {
protected:
    QString folder(const ModelStore& store, const LocalModelEntry& model) const
    {
        return store.folders().folder(model);
    }

    // The file requests the hub saw, in order, as paths relative to the repository.
    QStringList fileRequests(const LocalModelEntry& model) const
    {
        // An empty file name yields the part that the addresses of all the model's files share.
        // Cutting it off leaves paths such as "sub/tokenizer.json", and the listing request, which
        // lies elsewhere, drops out.
        const QByteArray prefix = filePath(model, QString());
        QStringList paths;
        for (const HttpRequest& request : hub_.requests()) {
            if (request.path.startsWith(prefix))
                paths.append(QString::fromUtf8(request.path.mid(prefix.size())));
        }
        return paths;
    }
    // Matches the path exactly and keeps the order of arrival, so with one interruption index 0 is
    // the first transfer and index 1 the resume.
    QList<HttpRequest> requestsFor(const QByteArray& path) const
    {
        QList<HttpRequest> found;
        for (const HttpRequest& request : hub_.requests()) {
            if (request.path == path) found.append(request);
        }
        return found;
    }
    // A file served in 64 KiB pieces 15 ms apart, so a test can act while it arrives.
    void serveSlowly(
        const LocalModelEntry& model, const QString& path, const QByteArray& content, int dropAfterFirst = -1)
    {
        // The count lives behind a shared pointer because the handler keeps its own copy of what
        // it captures and must still count across requests. At 64 KiB per 15 ms, 1,500,000 bytes
        // need 23 pieces, roughly a third of a second in which a test can pause or stop.
        auto calls = std::make_shared<int>(0);
        hub_.route(filePath(model, path), [content, path, calls, dropAfterFirst](const HttpRequest& request) {
            // The tag depends on the path alone, so it is the same for the first request and for a
            // resume, and a conditional range request still matches.
            HttpResponse response = HttpResponse::file(request, content, "\"" + path.toUtf8() + "-v1\"");
            response.trickleBytes = 64 * 1024;
            response.trickleIntervalMs = 15;
            // A negative dropAfterFirst leaves every answer whole. Otherwise just the first
            // request is cut short, and a retry can reach the end.
            if (++*calls == 1 && dropAfterFirst >= 0) response.dropAfterBytes = dropAfterFirst;
            return response;
        });
    }
    // Tests the kind as well as the count, since a paused status also carries done bytes. The
    // count covers the whole model, so files already finished are part of it.
    bool isDownloadingWithBytes(const ModelStore& store, const LocalModelEntry& model, qint64 atLeast) const
    {
        const ModelStatus status = store.statusOf(model.id);
        return status.is(Kind::downloading) && status.done >= atLeast;
    }
};

TEST_F(ModelDownloadTest, DownloadsEveryListedFileSmallestFirst)
{
    const LocalModelEntry& model = model2B();
    // The sizes fix the expected request order: 200, 200, 5000, then 300,000 bytes. For the tie,
    // config.json comes before merges.txt both in this list and by name.
    const QList<HubFile> files { { "model.safetensors", pattern(300'000, 1) },
        { "config.json", pattern(200, 2) }, { "sub/tokenizer.json", pattern(5000, 3) },
        { "merges.txt", pattern(200, 4) } };
    // These extra entries appear in the listing but must not be fetched: a directory, a dotfile, a
    // readme and an image. The request list below would show any of them that got through.
    serveRepository(model, files,
        R"({"type":"directory","path":"sub"},{"type":"file","path":".gitattributes","size":3},)"
        R"({"type":"file","path":"README.md","size":3},{"type":"file","path":"logo.png","size":3})");
    const auto store = makeStore();
    store->download(model);
    // Checked before the event loop has run, so download() must set the status itself. The total
    // is the catalogue entry's bytes, not the 305,400 listed here, as no listing has arrived yet.
    EXPECT_EQ(store->statusOf(model.id), ModelStatus::downloading(0, model.bytes, 0));
    ASSERT_TRUE(waitForStatus(*store, model, Kind::ready));

    for (const HubFile& file : files)
        EXPECT_EQ(readFile(folder(*store, model) + '/' + file.path), file.content) << file.path.toStdString();
    EXPECT_EQ(fileRequests(model),
        QStringList({ "config.json", "merges.txt", "sub/tokenizer.json", "model.safetensors" }));
    // The listing must be the first request, and it must be recursive, or the file inside "sub"
    // would not be in it.
    EXPECT_EQ(hub_.requests().first().target, listingPath(model) + "?recursive=true");
    // Without this header Qt offers compression and unpacks the body itself. Byte counts and
    // resume offsets would then no longer refer to the bytes on the wire.
    EXPECT_EQ(requestsFor(filePath(model, "config.json")).first().header("accept-encoding"), "identity");
    // The two marker files carry the folder's state: ".partial" stands while files are still
    // missing, and ".complete" takes its place at the end.
    EXPECT_TRUE(QFileInfo::exists(folder(*store, model) + "/.complete"));
    EXPECT_FALSE(QFileInfo::exists(folder(*store, model) + "/.partial"));
    EXPECT_FALSE(QFileInfo::exists(folder(*store, model) + "/README.md"));
    EXPECT_TRUE(QDir(store->folders().incomingFolder()).isEmpty());
    EXPECT_EQ(store->selectedID(), model.id); // nothing was chosen before
    EXPECT_EQ(store->activeModel().id, model.id);
}

// Counterpart to the check above that a first download selects its model: an existing selection
// must survive, even though the selected model itself is not downloaded.
TEST_F(ModelDownloadTest, KeepsAnEarlierChoice)
{
    serveRepository(model9B(), { { "config.json", pattern(100, 1) } });
    const auto store = makeStore();
    store->setSelectedID(model4B().id);
    store->download(model9B());
    ASSERT_TRUE(waitForStatus(*store, model9B(), Kind::ready));
    EXPECT_EQ(store->selectedID(), model4B().id);
}

TEST_F(ModelDownloadTest, AnEmptyListingCompletesAtOnce)
{
    // The readme is filtered out, which leaves nothing to fetch. The job must still reach its end
    // and write the marker instead of waiting for a first file.
    serveRepository(model2B(), {}, R"({"type":"file","path":"README.md","size":3})");
    const auto store = makeStore();
    store->download(model2B());
    ASSERT_TRUE(waitForStatus(*store, model2B(), Kind::ready));
    EXPECT_TRUE(QFileInfo::exists(folder(*store, model2B()) + "/.complete"));
    EXPECT_TRUE(fileRequests(model2B()).isEmpty());
}

// A listing that cannot be used ends the job as failed, whereas a broken file transfer pauses it.
// One store goes through all the cases, so each failure must also leave it able to start again.
TEST_F(ModelDownloadTest, ListingFailures)
{
    struct Case {
        const char* name;
        HttpResponse answer;
        QString message; // empty: Qt's own text of a connection failure
    };
    // The 500 case carries "[]", which would pass as an empty listing and complete the model if
    // the status code were not checked. "[1]" is an array whose element is no object. For the body
    // that is not JSON, the parser's own text reaches the user, so other wording from the parser
    // changes this expectation.
    const QList<Case> cases {
        { "404", HttpResponse::text(404, "Repository not found"), unreachable },
        { "500 with a JSON array", HttpResponse::json(500, "[]"), unreachable },
        { "a JSON object", HttpResponse::json(200, R"({"error":"gated"})"), unreachable },
        { "an array with a number", HttpResponse::json(200, "[1]"), unreachable },
        { "not JSON", HttpResponse::html("<html>oops</html>"),
            QStringLiteral(
                "parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
                "last read: '<'") },
        { "no answer",
            [] {
                HttpResponse r;
                r.closeWithoutAnswer = true;
                return r;
            }(),
            QString() },
    };
    const auto store = makeStore();
    for (const Case& c : cases) {
        // Routing the same path again replaces the handler of the previous case.
        hub_.route(listingPath(model4B()), [answer = c.answer](const HttpRequest&) { return answer; });
        store->download(model4B());
        // The case before also ended as failed, so this wait depends on download() leaving that
        // old status at once. Otherwise the message read next could be the previous one.
        ASSERT_TRUE(waitForStatus(*store, model4B(), Kind::failed)) << c.name;
        const QString message = store->statusOf(model4B().id).message;
        if (c.message.isEmpty()) {
            // Qt's text can vary with version and platform, so the test asks just that there is
            // one and that it is not the general message.
            EXPECT_FALSE(message.isEmpty()) << c.name;
            EXPECT_NE(message, unreachable) << c.name;
        } else {
            EXPECT_EQ(message, c.message) << c.name;
        }
        // The model's folder may be created only once a listing has been accepted; a failure
        // leaves no empty folder behind.
        EXPECT_FALSE(QFileInfo::exists(folder(*store, model4B()))) << c.name;
    }
}

TEST_F(ModelDownloadTest, UnsafeListedPathsAreDropped)
{
    const LocalModelEntry& model = model4B();
    // The entries try a parent segment, an absolute path, a backslash (the doubled one is JSON's
    // escape for a single one), an empty segment and a climb of four levels. One ordinary file is
    // listed too, which shows that bad entries are dropped one by one and the rest still
    // downloads.
    serveRepository(model, { { "config.json", pattern(64, 1) } },
        R"({"type":"file","path":"a/../../x","size":3},{"type":"file","path":"/etc/x","size":3},)"
        R"({"type":"file","path":"a\\b","size":3},{"type":"file","path":"a//b","size":3},)"
        R"({"type":"file","path":"../../../../escaped","size":3})");
    // Answers any unrouted address with a body, so a path that slipped through would be fetched
    // and could land on disk, rather than be hidden by a 404.
    hub_.setFallback([](const HttpRequest&) { return HttpResponse::text(200, "bad"); });
    const auto store = makeStore();
    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::ready));
    EXPECT_EQ(fileRequests(model), QStringList({ "config.json" }));
    // The listing and config.json. The total also catches a request whose path was resolved to
    // somewhere outside the repository, which fileRequests() would not see.
    EXPECT_EQ(hub_.requestCount(), 2);
    // From inside the model's folder, "a/../../x" resolves to "x" one level above it.
    EXPECT_FALSE(QFileInfo::exists(store->folders().modelsRoot() + "/x"));
    EXPECT_FALSE(QFileInfo::exists(home_.path() + "/.local/share/Tavelo/escaped"));
}

// Files are fetched in order, and skipping stops at the first one that does not match. From there
// on everything is fetched, even a file that is already right.
TEST_F(ModelDownloadTest, FilesInPlaceAreSkippedUpToTheFirstThatDiffers)
{
    const LocalModelEntry& model = model2B();
    const QList<HubFile> files { { "a.json", pattern(100, 1) }, { "b.json", pattern(200, 2) },
        { "c.bin", pattern(300, 3) } };
    serveRepository(model, files);
    const auto store = makeStore();
    makeFile(folder(*store, model) + "/a.json", files[0].content);
    makeFile(folder(*store, model) + "/b.json", pattern(150, 9)); // wrong size
    makeFile(folder(*store, model) + "/c.bin", files[2].content); // fetched again after b
    store->download(model);
    // The sum is 100 + 150 + 300. Before the listing arrives the store cannot know that b.json has
    // the wrong size, so its 150 bytes count as well.
    EXPECT_EQ(
        store->statusOf(model.id), ModelStatus::downloading(550, model.bytes, 0)); // what the folder holds
    ASSERT_TRUE(waitForStatus(*store, model, Kind::ready));
    EXPECT_EQ(fileRequests(model), QStringList({ "b.json", "c.bin" }));
    EXPECT_EQ(readFile(folder(*store, model) + "/b.json"), files[1].content);

    // Everything in place: no file is asked for.
    hub_.clearRequests();
    QFile::remove(folder(*store, model) + "/.complete");
    store->download(model);
    // Waits for the marker, not the status: the model was ready before this run, but the marker
    // was just removed and can come back only through the new one.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(folder(*store, model) + "/.complete"); }));
    // The single request is the listing, which is needed to learn what should be in place.
    EXPECT_EQ(hub_.requestCount(), 1);
    EXPECT_TRUE(fileRequests(model).isEmpty());
}

TEST_F(ModelDownloadTest, PauseThenResumeContinuesWithARange)
{
    const LocalModelEntry& model = model9B();
    const QByteArray big = pattern(1'500'000, 5);
    serveRepository(model, { { "config.json", pattern(100, 1) } });
    // serveRepository() routed a listing with config.json alone. This one replaces it and adds the
    // large file, which is served separately because it has to arrive slowly.
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200,
            R"([{"type":"file","path":"config.json","size":100},)"
            R"({"type":"file","path":"model.safetensors","size":1500000}])");
    });
    serveSlowly(model, "model.safetensors", big);
    const auto store = makeStore();
    store->download(model);
    // The smaller config.json comes first and adds its 100 bytes, so at least 200,000 bytes of the
    // large file are in when the pause comes.
    ASSERT_TRUE(waitUntil([&] { return isDownloadingWithBytes(*store, model, 100 + 200'000); }));

    store->pause(model);
    const ModelStatus paused = store->statusOf(model.id);
    ASSERT_EQ(paused.kind, Kind::paused); // at once, not when the connection winds down
    EXPECT_EQ(paused.total, model.bytes);
    // Taking off the finished config.json leaves what the part file must hold. The next check
    // compares it with the size on disk, as the resume offset is only right if both agree.
    const qint64 fileBytes = paused.done - 100;
    EXPECT_EQ(QFileInfo(store->folders().incomingPath(model)).size(), fileBytes);
    // The condition is never true, so this just runs the event loop for 150 ms, time for about ten
    // more pieces if the transfer were still alive.
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(store->statusOf(model.id), paused); // nothing of the paused transfer arrives later

    store->download(model);
    EXPECT_EQ(store->statusOf(model.id), paused); // until bytes arrive
    ASSERT_TRUE(waitForStatus(*store, model, Kind::ready));
    const QList<HttpRequest> requests = requestsFor(filePath(model, "model.safetensors"));
    ASSERT_EQ(requests.size(), 2);
    // The range is open-ended and starts at the first missing byte: with 262,144 bytes on disk it
    // would be "bytes=262144-".
    EXPECT_EQ(requests[1].header("range"), "bytes=" + QByteArray::number(fileBytes) + "-");
    // Under If-Range the server sends the rest only while the tag still matches, and the whole
    // file otherwise. Without it, a file changed during the pause would be joined from two
    // versions.
    EXPECT_EQ(requests[1].header("if-range"), "\"model.safetensors-v1\"");
    // Comparing the whole content catches a gap or an overlap at the seam, which a check of the
    // size could miss.
    EXPECT_EQ(readFile(folder(*store, model) + "/model.safetensors"), big);
}

TEST_F(ModelDownloadTest, ADroppedConnectionPausesAndResumeContinues)
{
    const LocalModelEntry& model = model4B();
    const QByteArray big = pattern(600'000, 6);
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200, R"([{"type":"file","path":"weights.safetensors","size":600000}])");
    });
    // The listed address redirects, as the hub does for large files.
    auto calls = std::make_shared<int>(0);
    hub_.route(filePath(model, "weights.safetensors"),
        [](const HttpRequest&) { return HttpResponse::redirect(302, "/cdn/signed-weights"); });
    // The counter sits on the redirect's target because that is where the bytes come from. Only
    // the first transfer is cut, after 250,000 of 600,000 bytes.
    hub_.route("/cdn/signed-weights", [big, calls](const HttpRequest& request) {
        HttpResponse response = HttpResponse::file(request, big, "\"w1\"");
        if (++*calls == 1) response.dropAfterBytes = 250'000;
        return response;
    });
    const auto store = makeStore();
    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::paused));
    const qint64 done = store->statusOf(model.id).done;
    // How much of the sent data is received before the drop is seen depends on timing, so only the
    // bounds are fixed. The exact value is then used for the expected range.
    EXPECT_GT(done, 0);
    EXPECT_LE(done, 250'000);

    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::ready));
    EXPECT_EQ(readFile(folder(*store, model) + "/weights.safetensors"), big);
    // The resume asks the listed address again (a signed target may have expired), with the range.
    // Qt may send a request again by itself when a kept-alive connection closes under it, so
    // what counts is that the last one asked for the rest.
    const QList<HttpRequest> listed = requestsFor(filePath(model, "weights.safetensors"));
    ASSERT_GE(listed.size(), 2);
    EXPECT_EQ(listed.last().header("range"), "bytes=" + QByteArray::number(done) + "-");
    // The range must survive the redirect too. If it were sent only to the listed address, the
    // target would answer with the whole file.
    EXPECT_EQ(
        requestsFor("/cdn/signed-weights").last().header("range"), "bytes=" + QByteArray::number(done) + "-");
}

TEST_F(ModelDownloadTest, AFileThatCameWholeBeforeAnErrorIsPlacedOnResume)
{
    const LocalModelEntry& model = model2B();
    const QByteArray content = pattern(300'000, 9);
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200, R"([{"type":"file","path":"w.bin","size":300000}])");
    });
    auto calls = std::make_shared<int>(0);
    hub_.route(filePath(model, "w.bin"), [content, calls](const HttpRequest& request) {
        // A second request would be served properly, so the download could succeed that way too.
        // Only the request count at the end shows that none was made.
        if (++*calls > 1) return HttpResponse::file(request, content, "\"w1\"");
        // Announces a byte more than the file has: every byte of it comes, then the line drops.
        HttpResponse response = HttpResponse::file(request, content + 'x', "\"w1\"");
        // 300,001 bytes are announced and 300,000 sent. The transfer therefore ends in an error
        // although the part file already has the size given in the listing.
        response.dropAfterBytes = content.size();
        return response;
    });
    const auto store = makeStore();
    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::paused));
    ASSERT_EQ(QFileInfo(store->folders().incomingPath(model)).size(), content.size());

    // The resume has to compare the part file with the listed size before asking for more. A range
    // from byte 300,000 of a 300,000-byte file would have nothing to return.
    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::ready));
    EXPECT_EQ(readFile(folder(*store, model) + "/w.bin"), content);
    EXPECT_EQ(requestsFor(filePath(model, "w.bin")).size(), 1) << "nothing was left to ask for";
}

TEST_F(ModelDownloadTest, AServerIgnoringRangeRestartsTheFileCleanly)
{
    const LocalModelEntry& model = model2B();
    const QByteArray big = pattern(500'000, 7);
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200, R"([{"type":"file","path":"w.bin","size":500000}])");
    });
    auto calls = std::make_shared<int>(0);
    hub_.route(filePath(model, "w.bin"), [big, calls](const HttpRequest&) {
        // Built without looking at the request, so a range is answered with status 200 and all
        // 500,000 bytes.
        HttpResponse response = HttpResponse::text(200, big, "application/octet-stream");
        response.headers.append({ QByteArray("ETag"), QByteArray("\"w1\"") });
        if (++*calls == 1) response.dropAfterBytes = 200'000;
        return response;
    });
    const auto store = makeStore();
    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::paused));
    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::ready));
    const QList<HttpRequest> requests = requestsFor(filePath(model, "w.bin"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[1].header("range").isEmpty()); // asked for a range, got the whole file
    // The part file must be emptied when a 200 answers a range request. Appending would leave the
    // bytes of the first try, up to 200,000, in front of the full 500,000.
    EXPECT_EQ(readFile(folder(*store, model) + "/w.bin"), big);
}

// A file request that goes wrong leaves the job paused, so it can be tried again, but nothing may
// reach the model's folder under the file's real name.
TEST_F(ModelDownloadTest, AnswersThatAreNotTheFilePauseWithNothingPlaced)
{
    struct Case {
        const char* name;
        HttpResponse answer;
    };
    const QByteArray content = pattern(1000, 8);
    // 900 of the 1000 listed bytes. With no Content-Length the end of the connection looks like a
    // normal end, so only the listed size reveals that the file is short.
    HttpResponse shortBody = HttpResponse::text(200, content.left(900), "application/octet-stream");
    shortBody.omitContentLength = true;
    const QList<Case> cases {
        { "a 404 page", HttpResponse::text(404, "<html>Not Found</html>", "text/html") },
        { "an HTML page with 200", HttpResponse::html("<html>Sign in to continue</html>") },
        { "a short body without length", shortBody },
        { "a range nobody asked for",
            [&] {
                // Well formed in itself: 990 bytes, from 10 to 999. But the first request asks for
                // no range, and storing this body would lose the first ten bytes.
                HttpResponse r = HttpResponse::text(206, content.mid(10), "application/octet-stream");
                r.headers.append({ QByteArray("Content-Range"), QByteArray("bytes 10-999/1000") });
                return r;
            }() },
    };
    const LocalModelEntry& model = model4B();
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200, R"([{"type":"file","path":"config.json","size":1000}])");
    });
    for (const Case& c : cases) {
        // A new store for each case, together with the cancel at the end, keeps a paused job or
        // its leftovers from reaching the next case.
        const auto store = makeStore();
        hub_.route(
            filePath(model, "config.json"), [answer = c.answer](const HttpRequest&) { return answer; });
        store->download(model);
        ASSERT_TRUE(waitForStatus(*store, model, Kind::paused)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder(*store, model) + "/config.json")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder(*store, model) + "/.complete")) << c.name;
        // The marker stays while the job is paused and shows that the folder is unfinished.
        EXPECT_TRUE(QFileInfo::exists(folder(*store, model) + "/.partial")) << c.name;
        store->cancel(model);
    }
}

TEST_F(ModelDownloadTest, AStalledTransferTimesOutOnTheClock)
{
    const LocalModelEntry& model = model2B();
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200, R"([{"type":"file","path":"config.json","size":10}])");
    });
    hub_.route(filePath(model, "config.json"), [](const HttpRequest&) {
        HttpResponse response;
        response.silent = true;
        return response;
    });
    const auto store = makeStore();
    store->download(model);
    // The clock may move only once the file request is at the hub. Advancing it earlier would test
    // the listing instead of the file transfer.
    ASSERT_TRUE(waitUntil([&] { return hub_.requestCount(filePath(model, "config.json")) == 1; }));
    // One second short of the limit the transfer must still run; the last second ends it. The test
    // moves the clock by hand, so nothing waits for real time, and the status is expected to
    // change within advance().
    clock_.advance(FileTransfer::kIdleTimeoutSeconds - 1);
    EXPECT_EQ(store->statusOf(model.id).kind, Kind::downloading);
    clock_.advance(1);
    EXPECT_EQ(store->statusOf(model.id), ModelStatus::paused(0, model.bytes));
}

TEST_F(ModelDownloadTest, StopRemovesTheDownload)
{
    const LocalModelEntry& model = model9B();
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200, R"([{"type":"file","path":"w.bin","size":1500000}])");
    });
    serveSlowly(model, "w.bin", pattern(1'500'000, 1));
    const auto store = makeStore();
    store->download(model);
    ASSERT_TRUE(waitUntil([&] { return isDownloadingWithBytes(*store, model, 100'000); }));
    store->cancel(model);
    // cancel() takes effect before it returns: status, folder and part file are all checked
    // without running the event loop.
    EXPECT_EQ(store->statusOf(model.id), ModelStatus::notDownloaded());
    EXPECT_FALSE(QFileInfo::exists(folder(*store, model)));
    EXPECT_FALSE(QFileInfo::exists(store->folders().incomingPath(model)));
    // Gives late data of the aborted transfer a chance to arrive. The repeated checks show that it
    // brings back neither the status nor the folder.
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(store->statusOf(model.id), ModelStatus::notDownloaded());
    EXPECT_FALSE(QFileInfo::exists(folder(*store, model)));
}

// On a paused job, stopping and deleting must end alike. The second round also shows that a model
// can be downloaded again after a stop.
TEST_F(ModelDownloadTest, StopAndDeleteAfterAPause)
{
    const LocalModelEntry& model = model4B();
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200, R"([{"type":"file","path":"w.bin","size":1500000}])");
    });
    serveSlowly(model, "w.bin", pattern(1'500'000, 1));
    const auto store = makeStore();
    for (const bool deleting : { false, true }) {
        store->download(model);
        ASSERT_TRUE(waitUntil([&] { return isDownloadingWithBytes(*store, model, 100'000); }));
        store->pause(model);
        // Makes sure there is a part file to lose, so that its absence further down means
        // something.
        ASSERT_TRUE(QFileInfo::exists(store->folders().incomingPath(model)));
        if (deleting)
            store->deleteModel(model);
        else
            store->cancel(model);
        EXPECT_EQ(store->statusOf(model.id), ModelStatus::notDownloaded());
        EXPECT_FALSE(QFileInfo::exists(folder(*store, model)));
        EXPECT_FALSE(QFileInfo::exists(store->folders().incomingPath(model)));
    }
    // No job is left: the next download lists the files again and starts the file afresh.
    hub_.clearRequests();
    store->download(model);
    ASSERT_TRUE(waitUntil([&] { return hub_.requestCount(filePath(model, "w.bin")) == 1; }));
    EXPECT_EQ(hub_.requestCount(listingPath(model)), 1);
    // The wait above ended on the request for w.bin, so that is the last one. A leftover part file
    // or resume offset would show up here as a range.
    EXPECT_TRUE(hub_.requests().last().header("range").isEmpty());
    store->cancel(model);
}

TEST_F(ModelDownloadTest, StopOrDeleteDuringTheListingEndsTheStart)
{
    for (const LocalModelEntry* model : { &model2B(), &model4B() }) {
        // A listing that takes about half a second to arrive.
        hub_.route(listingPath(*model), [](const HttpRequest&) {
            HttpResponse response
                = HttpResponse::json(200, R"([{"type":"file","path":"config.json","size":10}])");
            response.trickleBytes = 8;
            response.trickleIntervalMs = 40;
            return response;
        });
        // The file is available, so a job that outlived its listing would go on to fetch it. The
        // count of zero below rules that out.
        hub_.route(filePath(*model, "config.json"),
            [](const HttpRequest&) { return HttpResponse::text(200, "0123456789"); });
    }
    const auto store = makeStore();
    store->download(model2B());
    store->download(model4B());
    // Both listing requests have reached the hub, but the bodies still trickle in. This is the
    // moment at which there is a job but no list of files yet.
    ASSERT_TRUE(waitUntil([&] { return hub_.requestCount() == 2; }));
    store->cancel(model2B());
    store->deleteModel(model4B());
    // Both listings finish well within this.
    waitUntil([] { return false; }, 800);
    for (const LocalModelEntry* model : { &model2B(), &model4B() }) {
        EXPECT_EQ(store->statusOf(model->id), ModelStatus::notDownloaded());
        EXPECT_FALSE(QFileInfo::exists(folder(*store, *model)));
        EXPECT_EQ(hub_.requestCount(filePath(*model, "config.json")), 0);
    }
    // A later download goes ahead normally.
    store->download(model2B());
    ASSERT_TRUE(waitForStatus(*store, model2B(), Kind::ready));
}

TEST_F(ModelDownloadTest, DeleteRemovesTheHubCacheAndTheChoice)
{
    const auto store = makeStore();
    const QString cache = store->folders().hubCacheFolder(model9B());
    ASSERT_TRUE(cache.startsWith(home_.path() + "/.cache/huggingface/hub/"));
    // A snapshot with a config and weights in the Hugging Face cache is enough for a model to
    // count as ready, without a folder of the store's own. For model2B the ".complete" marker
    // alone does the same.
    makeFile(cache + "/snapshots/rev/config.json", "{}");
    makeFile(cache + "/snapshots/rev/model.safetensors", "w");
    makeFile(folder(*store, model2B()) + "/.complete", {});
    // Made after the files were planted, as an app would find them at launch. The first store
    // serves only to work out the paths.
    const auto restarted = makeStore();
    EXPECT_TRUE(restarted->isReady(model9B().id));
    EXPECT_TRUE(restarted->isReady(model2B().id));
    restarted->setSelectedID(model9B().id);

    restarted->deleteModel(model9B());
    // The model's whole cache folder must go, not just the snapshot. Anything left that still
    // counted as ready would bring the model back at the next launch.
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_EQ(restarted->statusOf(model9B().id), ModelStatus::notDownloaded());
    // The deleted model was the selected one, so the selection is cleared and does not pass to
    // model2B, though that one is ready.
    EXPECT_EQ(restarted->selectedID(), QString());
    EXPECT_TRUE(restarted->isReady(model2B().id));

    restarted->setSelectedID(model4B().id);
    restarted->deleteModel(model2B()); // another model's choice stays
    EXPECT_FALSE(QFileInfo::exists(folder(*store, model2B())));
    EXPECT_EQ(restarted->selectedID(), model4B().id);
}

TEST_F(ModelDownloadTest, ARelaunchListsAgainAndSkipsFinishedFiles)
{
    const LocalModelEntry& model = model2B();
    const QByteArray small = pattern(300, 1), big = pattern(400'000, 2);
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200,
            R"([{"type":"file","path":"big.bin","size":400000},)"
            R"({"type":"file","path":"small.json","size":300}])");
    });
    serveRepository(model, { { "small.json", small } });
    // serveRepository() has just replaced the listing with one that names small.json alone, so the
    // full listing is routed again.
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200,
            R"([{"type":"file","path":"big.bin","size":400000},)"
            R"({"type":"file","path":"small.json","size":300}])");
    });
    auto calls = std::make_shared<int>(0);
    hub_.route(filePath(model, "big.bin"), [big, calls](const HttpRequest& request) {
        HttpResponse response = HttpResponse::file(request, big, "\"b1\"");
        if (++*calls == 1) response.dropAfterBytes = 100'000;
        return response;
    });
    {
        // The inner scope destroys the store while its job is paused, which stands in for quitting
        // the app.
        const auto store = makeStore();
        store->download(model);
        ASSERT_TRUE(waitForStatus(*store, model, Kind::paused));
    }
    const auto store = makeStore();
    // Only small.json's 300 bytes count. What had arrived of big.bin, up to 100,000 bytes, is gone
    // along with the incoming folder.
    EXPECT_EQ(store->statusOf(model.id), ModelStatus::paused(300, model.bytes));
    EXPECT_FALSE(QFileInfo::exists(store->folders().incomingFolder()));
    hub_.clearRequests();
    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::ready));
    EXPECT_EQ(fileRequests(model), QStringList({ "big.bin" }));
    EXPECT_TRUE(hub_.requests().last().header("range").isEmpty()); // the resume data died with the job
    EXPECT_EQ(readFile(folder(*store, model) + "/big.bin"), big);
}

// Emits a transfer's signals by hand, which makes late events certain instead of a matter of
// timing. The store must check that the sender is still the transfer it follows before it acts on
// them.
TEST_F(ModelDownloadTest, EventsOfASupersededTransferAreIgnored)
{
    const LocalModelEntry& model = model4B();
    hub_.route(listingPath(model), [](const HttpRequest&) {
        return HttpResponse::json(200, R"([{"type":"file","path":"w.bin","size":1500000}])");
    });
    const QByteArray big = pattern(1'500'000, 3);
    serveSlowly(model, "w.bin", big);
    const auto store = makeStore();
    store->download(model);
    ASSERT_TRUE(waitUntil([&] { return isDownloadingWithBytes(*store, model, 100'000); }));
    // Transfers are children of the store, and one is running here. The pointer is used after
    // pause() and cancel() without going back to the event loop, which is where a deferred
    // deletion would take place.
    FileTransfer* first = store->findChild<FileTransfer*>();
    ASSERT_NE(first, nullptr);

    // Paused: the old transfer's late events change nothing, and its file stays for the resume.
    store->pause(model);
    const ModelStatus paused = store->statusOf(model.id);
    // Each signal would leave a trace if obeyed: progress would change the done bytes, failed the
    // status, and finished would move the part file into the model's folder.
    emit first->progress(1'400'000);
    emit first->failed("late", {});
    emit first->finished();
    EXPECT_EQ(store->statusOf(model.id), paused);
    EXPECT_TRUE(QFileInfo::exists(store->folders().incomingPath(model)));
    EXPECT_FALSE(QFileInfo::exists(folder(*store, model) + "/w.bin"));

    // Stopped: a finished file of a transfer nobody follows is removed.
    store->cancel(model);
    // cancel() has removed the part file, so it is put back to imitate a transfer that wrote its
    // last bytes too late. With no job left to resume, the store has to delete it.
    makeFile(first->partPath(), "late bytes");
    emit first->finished();
    EXPECT_FALSE(QFileInfo::exists(first->partPath()));
    EXPECT_EQ(store->statusOf(model.id), ModelStatus::notDownloaded());

    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::ready));
    EXPECT_EQ(readFile(folder(*store, model) + "/w.bin"), big);
}

// Here the bytes arrive intact and the move into the model's folder fails. Unlike a network error
// this ends the job as failed, and the part file is dropped instead of being kept for a resume.
TEST_F(ModelDownloadTest, APlacementFailureEndsTheJobAsFailed)
{
    const LocalModelEntry& model = model2B();
    serveRepository(model, { { "sub/config.json", pattern(50, 1) } });
    const auto store = makeStore();
    // A file where the folder "sub" must go: the parent cannot be created.
    makeFile(folder(*store, model) + "/sub", "in the way");
    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::failed));
    EXPECT_FALSE(store->statusOf(model.id).message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder(*store, model) + "/.complete"));
    EXPECT_FALSE(QFileInfo::exists(store->folders().incomingPath(model)));
    // A new try starts from the listing again.
    QFile::remove(folder(*store, model) + "/sub");
    store->download(model);
    ASSERT_TRUE(waitForStatus(*store, model, Kind::ready));
    // One listing for each try, which shows that the failed job was discarded and not continued.
    EXPECT_EQ(hub_.requestCount(listingPath(model)), 2);
}

} // namespace
} // namespace tavelo::test
