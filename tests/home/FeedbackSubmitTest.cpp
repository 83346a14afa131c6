/*
 * Tests the feedback request and its diagnostics without the form: the JSON that is posted, which
 * answers count as success, what happens when no answer comes, and how the computer and model are
 * described. Most tests go through submitNow(), which waits for the submission to end. The timeout
 * test instead starts the submission through recordOutcome() and moves a virtual clock while the
 * request is pending.
 */
#include "FeedbackTestSupport.h"

#include "core/AppVersion.h"
#include "core/Clock.h"
#include "home/Feedback.h"
#include "support/AwaitTask.h"
#include "voice/PhysicalMemory.h"

#include <QFile>
#include <QJsonDocument>
#include <QSysInfo>
#include <QTcpServer>

namespace tavelo::test {
namespace {

using Kind = Feedback::Kind;

// If submit() throws, the expectation fails the test and the fallback is true, so a case that
// expects false fails as well and an exception cannot pass for an ordinary failure.
bool submitNow(const QUrl& endpoint, Kind kind = Kind::bug, const QString& message = QStringLiteral("Hello"),
    const QString& email = {}, const std::optional<Feedback::Diagnostics>& details = std::nullopt)
{
    const auto outcome = awaitOutcome(Feedback::submit(kind, message, email, details, endpoint));
    EXPECT_FALSE(outcome.error) << "submit must not throw";
    return outcome.value.value_or(true);
}

// Lets a test poll a pending submission: *outcome stays empty until the task ends. The task is
// taken by value and so lives in the coroutine's frame, but the optional belongs to the caller and
// must outlive the coroutine.
QCoro::Task<void> recordOutcome(std::optional<bool>* outcome, QCoro::Task<bool> task)
{
    *outcome = co_await std::move(task);
}

// The "macos" key carries the system's name on Linux too; the last test compares it with QSysInfo.
const Feedback::Diagnostics sampleDetails {
    { "app", "2.1 (45)" },
    { "macos", "Debian GNU/Linux 12 (bookworm)" },
    { "chip", "AMD Ryzen 7 7840U w/ Radeon 780M Graphics" },
    { "memoryGB", "16" },
    { "model", "Qwen3.5 4B" },
};

TEST_F(FeedbackTest, PostsTheJsonBodyWithAndWithoutDetails)
{
    // Line breaks at both ends, curly and straight quotes, a tab and Japanese text must all
    // survive the trip through JSON unchanged.
    const QString message = QStringLiteral("\n\nExport stops at “99 %” — \"quoted\", 日本語\ttab\n\n");
    struct Case {
        Kind kind;
        QString email;
        std::optional<Feedback::Diagnostics> details;
        QJsonObject expected;
    };
    QJsonObject detailsObject;
    // The values are strings, so memoryGB is expected as "16" and not as a number.
    for (auto entry = sampleDetails.cbegin(); entry != sampleDetails.cend(); ++entry)
        detailsObject.insert(entry.key(), entry.value());
    const QList<Case> cases {
        { Kind::bug, "", std::nullopt, { { "kind", "bug" }, { "message", message }, { "email", "" } } },
        { Kind::idea, "me@example.org", sampleDetails,
            { { "kind", "idea" }, { "message", message }, { "email", "me@example.org" },
                { "diagnostics", detailsObject } } },
        { Kind::question, "", sampleDetails,
            { { "kind", "question" }, { "message", message }, { "email", "" },
                { "diagnostics", detailsObject } } },
    };
    for (const Case& c : cases) {
        // A new server for each case keeps the count at one and makes first() that case's own
        // request.
        FeedbackServer endpoint;
        EXPECT_TRUE(submitNow(endpoint.endpoint(), c.kind, message, c.email, c.details));
        ASSERT_EQ(endpoint.server.requestCount(), 1);
        const HttpRequest request = endpoint.server.requests().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/feedback");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        // Compact: the message's line breaks travel escaped, so the body holds none.
        EXPECT_FALSE(request.body.contains('\n')) << request.body.toStdString();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << request.body.toStdString();
        // Comparing whole objects ignores the order of keys but catches an extra one, such as
        // diagnostics when none were given.
        EXPECT_EQ(document.object(), c.expected) << request.body.toStdString();
    }
}

TEST_F(FeedbackTest, OnlyA2xxAnswerIsSuccess)
{
    // 299 and 300 sit on either side of the upper limit.
    const QList<std::pair<int, bool>> cases {
        { 200, true },
        { 204, true },
        { 299, true },
        { 300, false },
        { 404, false },
        { 500, false },
    };
    for (const auto& [status, succeeds] : cases) {
        FeedbackServer endpoint;
        endpoint.answers = { status };
        EXPECT_EQ(submitNow(endpoint.endpoint()), succeeds) << status;
    }
}

TEST_F(FeedbackTest, NoAnswerIsFailure)
{
    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port is read before close(), since a closed server reports port 0. Listening first lets
    // the system pick a port that was free a moment ago.
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/api/feedback").arg(closed.serverPort()));
    closed.close();
    EXPECT_FALSE(submitNow(refused));

    // Here the connection succeeds but ends without a response, unlike the refused one above.
    LoopbackHttpServer hangsUp;
    hangsUp.route("/api/feedback", [](const HttpRequest&) {
        HttpResponse response;
        response.closeWithoutAnswer = true;
        return response;
    });
    EXPECT_FALSE(submitNow(hangsUp.url(QStringLiteral("/api/feedback"))));
}

TEST_F(FeedbackTest, ASilentServerFailsAfterTwentySeconds)
{
    // The virtual clock is installed before submit() starts, so the time limit runs on it and the
    // test need not wait twenty real seconds.
    VirtualClock clock;
    ScopedClock scoped(clock);
    LoopbackHttpServer silent;
    silent.route("/api/feedback", [](const HttpRequest&) {
        HttpResponse response;
        response.silent = true;
        return response;
    });
    std::optional<bool> outcome;
    auto running = recordOutcome(&outcome,
        Feedback::submit(Kind::bug, QStringLiteral("Hello"), {}, std::nullopt, silent.url("/api/feedback")));
    // The clock moves only once the request has arrived, so the time passes while the answer is
    // pending.
    ASSERT_TRUE(spinUntil([&] { return silent.requestCount() == 1; }));
    clock.advance(19.9);
    // These 50 real milliseconds give a limit that fires too early the chance to show at 19.9
    // seconds; the next 0.1 completes the twenty.
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(outcome.has_value());
    clock.advance(0.1);
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
}

TEST_F(FeedbackTest, KindsByRawValue)
{
    EXPECT_EQ(Feedback::allKinds(), (QList<Kind> { Kind::bug, Kind::idea, Kind::question }));
    // Matching is exact: a capital letter or a leading space gives no kind.
    const QList<std::pair<QString, std::optional<Kind>>> cases {
        { "bug", Kind::bug },
        { "idea", Kind::idea },
        { "question", Kind::question },
        { "Bug", std::nullopt },
        { " idea", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, kind] : cases) {
        EXPECT_EQ(Feedback::kindFromRawValue(text), kind) << text.toStdString();
        if (kind) {
            EXPECT_EQ(Feedback::rawValue(*kind), text);
        }
    }
}

TEST_F(FeedbackTest, ChipIsTheFirstModelNameOfCpuInfo)
{
    // Only the first "model name" line counts, and the plain "model" line before it must not
    // match. The value is what follows the first colon, trimmed, so "Ryzen: 7" keeps its own
    // colon. A byte that is not valid UTF-8 becomes U+FFFD.
    const QList<std::pair<QByteArray, QString>> cases {
        { "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\n"
          "model name\t: Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\nflags\t\t: fpu\n\n"
          "processor\t: 1\nmodel name\t: Another CPU\n",
            "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz" },
        // ARM kernels often name no model.
        { "processor\t: 0\nBogoMIPS\t: 48.00\nFeatures\t: fp asimd\nCPU implementer\t: 0x41\n", "" },
        { "model name: Ryzen: 7 \r\n", "Ryzen: 7" },
        { "model name\t: Caf\xC3\xA9 \xFF chip\n", QStringLiteral("Café \uFFFD chip") },
        { "", "" },
    };
    for (const auto& [cpuInfo, chip] : cases)
        EXPECT_EQ(Feedback::cpuBrandFromCpuInfo(cpuInfo), chip) << cpuInfo.toStdString();

    QFile cpuInfo(QStringLiteral("/proc/cpuinfo"));
    // The real file is a fair check only where it names a model, so other machines skip it.
    if (cpuInfo.open(QIODevice::ReadOnly) && cpuInfo.readAll().contains("model name")) {
        EXPECT_FALSE(Feedback::cpuBrandString().isEmpty());
    }
}

TEST_F(FeedbackTest, DiagnosticsDescribeThisComputerAndTheActiveModel)
{
    const FixedCatalog models(QStringLiteral("Qwen3.5 9B"));
    const Feedback::Diagnostics details = Feedback::diagnostics(models);
    EXPECT_EQ(details.keys(), (QStringList { "app", "chip", "macos", "memoryGB", "model" }));
    EXPECT_EQ(details.value("app"), appVersionText());
    EXPECT_EQ(details.value("macos"), QSysInfo::prettyProductName());
    // The comparison above would also pass with two empty strings.
    EXPECT_FALSE(details.value("macos").isEmpty());
    EXPECT_EQ(details.value("chip"), Feedback::cpuBrandString());
    EXPECT_EQ(details.value("memoryGB"), QString::number(physicalMemoryGB()));
    // toInt() gives 0 for text that is not a number, so this checks the format too.
    EXPECT_GT(details.value("memoryGB").toInt(), 0);
    EXPECT_EQ(details.value("model"), "Qwen3.5 9B");
}

} // namespace
} // namespace tavelo::test
