// The local planner on llama.cpp with a tiny model of the Qwen3.5 kind and its vision projector,
// made at build time (models/make_tiny_model.py): random weights that write only ASCII letters, the
// same reply for the same prompt, and never an end of their own, so every reply is exactly as long
// as its token limit.

#include "automation/LocalModelLlama.h"
#include "BuildPaths.h"
#include "automation/LocalModel.h"
#include "automation/LocalPlanner.h"
#include "automation/PlannerFailure.h"
#include "automation/QtPrinters.h"
#include "core/ProcessorCores.h"
#include "support/AwaitTask.h"
#include "support/FileContents.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sched.h>

using namespace tavelo;
using namespace tavelo::test;

namespace {

const QString tinyModel = QStringLiteral(TAVELO_TINY_MODEL);
const QString tinyProjector = QStringLiteral(TAVELO_TINY_PROJECTOR);

// One model, "Qwen3.5 2B", whose folder the test fills.
class FolderCatalog final : public LocalModelCatalog {
public:
    LocalModelEntry model { QStringLiteral("hub/small"), QStringLiteral("Qwen3.5 2B"), 1, 8, {}, {} };
    QString folder;

    QList<LocalModelEntry> catalog() const override { return { model }; }
    LocalModelEntry activeModel() const override { return model; }
    bool isReady(const QString& id) const override { return id == model.id && !folder.isEmpty(); }
    QString readyFolder(const LocalModelEntry&) const override { return folder; }
};

// A screen of one colour with a darker bar across its top, as `format` data.
QByteArray screenshot(const char* format, Qt::GlobalColor colour = Qt::darkCyan)
{
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter(&picture).fillRect(0, 0, 320, 40, QColor(colour).darker());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(picture);
    return bytes;
}

QByteArray jpeg()
{
    return screenshot("jpeg");
}

// One thread, as the tests share the machine: ggml's threads wait for each other, spinning, at
// every step, which on a busy machine takes far longer than the tiny model's arithmetic. A fixed
// seed, so that a prompt always gets the same reply.
LocalModel::Loader tinyLoader()
{
    return [](LocalModelFiles files) { return loadLlamaModelInBackground(std::move(files), 1, 7); };
}

class LocalModelLlamaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(tinyModel, folder.filePath("tiny-Q4_K_M.gguf")));
        catalog.folder = folder.path();
    }

    QString reply(QCoro::Task<QString> task)
    {
        auto outcome = awaitOutcome(std::move(task));
        if (!outcome.value) {
            const auto failure = PlannerFailure::from(outcome.error);
            ADD_FAILURE() << (failure ? failure->message() : QStringLiteral("another error")).toStdString();
            return {};
        }
        return *outcome.value;
    }

    QTemporaryDir folder;
    FolderCatalog catalog;
    // One thread, as the test shares the machine: ggml's threads wait for each other by spinning.
    // A fixed seed, so that a prompt always gets the same reply.
    LocalModel model { tinyLoader() };
};

} // namespace

TEST_F(LocalModelLlamaTest, LoadsOnceAndKeepsTheModelBetweenRequests)
{
    QList<LocalModel::State::Kind> states;
    QObject::connect(&model, &LocalModel::stateChanged, [&] { states.append(model.state().kind); });
    LocalPlanner planner(catalog, &model);

    EXPECT_EQ(reply(planner.complete("Plan the steps.", "Sign up", 8)).size(), 8);
    std::shared_ptr<LocalModelContainer> loaded = model.container();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(model.loadedID(), std::optional<QString>("hub/small"));
    EXPECT_EQ(reply(planner.complete("Plan the steps.", "Log in", 8)).size(), 8);
    EXPECT_EQ(model.container(), loaded);
    EXPECT_EQ(states, (QList { LocalModel::State::Kind::loading, LocalModel::State::Kind::ready }));

    // Released after the run: once nothing else holds it, the model's memory is gone.
    std::weak_ptr<LocalModelContainer> watch = loaded;
    model.release();
    EXPECT_FALSE(model.container());
    EXPECT_EQ(model.loadedID(), std::nullopt);
    EXPECT_EQ(model.state().kind, LocalModel::State::Kind::notDownloaded);
    EXPECT_FALSE(watch.expired()); // the test's own copy
    loaded.reset(); // the last holder but the reply's finished job, which lets go of it at once
    QDeadlineTimer deadline(10'000);
    while (!watch.expired() && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    EXPECT_TRUE(watch.expired());
}

TEST_F(LocalModelLlamaTest, TheTokenLimitEndsTheReply)
{
    LocalPlanner planner(catalog, &model);
    for (const int limit : { 1, 5, 40 }) {
        const QString answer = reply(planner.complete("Plan the steps.", "Create an invoice", limit));
        EXPECT_EQ(answer.size(), limit) << answer.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z]*$")).match(answer).hasMatch())
            << answer.toStdString();
    }
}

TEST_F(LocalModelLlamaTest, RequestsShareNothing)
{
    LocalPlanner planner(catalog, &model);
    const QString first = reply(planner.complete("Judge the page.", "Is the invoice saved?", 24));
    const QString other = reply(planner.complete("Judge the page.", "Which button opens the settings?", 24));
    const QString again = reply(planner.complete("Judge the page.", "Is the invoice saved?", 24));
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);
}

// What one request leaves for the next (the model's state after the system text, the screenshot's
// encoding) changes only the time: the replies are those of a freshly loaded model.
TEST_F(LocalModelLlamaTest, AKeptSystemTextAndScreenshotGiveTheRepliesOfAFreshModel)
{
    ASSERT_TRUE(QFile::copy(tinyProjector, folder.filePath("mmproj-F16.gguf")));
    const struct {
        const char* name;
        std::optional<QByteArray> picture;
    } cases[] = { { "text", std::nullopt }, { "screenshot", jpeg() } };
    for (const auto& c : cases) {
        LocalModel fresh { tinyLoader() };
        LocalPlanner freshPlanner(catalog, &fresh);
        const QString expected
            = reply(freshPlanner.complete("Judge the page.", "Is the invoice saved?", c.picture, 24));
        const LocalReplyTimes freshTimes = fresh.container()->lastReplyTimes();
        const int wholePrompt = freshTimes.promptTokens;
        EXPECT_EQ(freshTimes.imageTokens > 0, c.picture.has_value()) << c.name;
        EXPECT_EQ(freshTimes.imageSeconds > 0, c.picture.has_value()) << c.name;

        LocalPlanner planner(catalog, &model);
        reply(planner.complete("Judge the page.", "Which button opens the settings?", c.picture, 24));
        EXPECT_EQ(
            reply(planner.complete("Judge the page.", "Is the invoice saved?", c.picture, 24)), expected)
            << c.name;
        const LocalReplyTimes times = model.container()->lastReplyTimes();
        EXPECT_GT(times.promptTokens, 0) << c.name;
        EXPECT_LT(times.promptTokens, wholePrompt) << c.name << ": the system text was read again";
        EXPECT_EQ(times.generatedTokens, 24) << c.name;
        EXPECT_EQ(times.imageTokens, freshTimes.imageTokens) << c.name;
        EXPECT_EQ(times.imageSeconds, 0) << c.name << ": the kept encoding is not made again";
        model.release();
    }
}

// A system text that differs from the kept one, even in its last character, is read in full.
TEST_F(LocalModelLlamaTest, AChangedSystemTextIsReadAfresh)
{
    LocalPlanner planner(catalog, &model);
    reply(planner.complete("Judge the page.", "Is the invoice saved?", 24));
    const int wholePrompt = model.container()->lastReplyTimes().promptTokens;
    const QString changed = reply(planner.complete("Judge the page!", "Is the invoice saved?", 24));
    EXPECT_EQ(model.container()->lastReplyTimes().promptTokens, wholePrompt);

    LocalModel fresh { tinyLoader() };
    LocalPlanner freshPlanner(catalog, &fresh);
    EXPECT_EQ(reply(freshPlanner.complete("Judge the page!", "Is the invoice saved?", 24)), changed);
}

// What is read ahead is what a request would read: the replies are those of a freshly loaded
// model, and the system text is not read again, even by a request too long for the context that
// the reading ahead made.
TEST_F(LocalModelLlamaTest, ASystemTextReadAheadGivesTheRepliesOfAFreshModel)
{
    ASSERT_TRUE(QFile::copy(tinyProjector, folder.filePath("mmproj-F16.gguf")));
    const struct {
        const char* name;
        QString user;
        std::optional<QByteArray> picture;
    } cases[] = {
        { "text", "Is the invoice saved?", std::nullopt },
        { "screenshot", "Is the invoice saved?", jpeg() },
        { "longer than the first context", QString("Is the invoice saved? ").repeated(900), jpeg() },
    };
    for (const auto& c : cases) {
        LocalModel fresh { tinyLoader() };
        LocalPlanner freshPlanner(catalog, &fresh);
        const QString expected = reply(freshPlanner.complete("Judge the page.", c.user, c.picture, 24));
        const int wholePrompt = fresh.container()->lastReplyTimes().promptTokens;

        LocalPlanner planner(catalog, &model);
        ASSERT_TRUE(awaitOutcome(model.ensureLoaded(catalog)).value) << c.name;
        planner.readAhead("Judge the page.", c.picture.has_value()).waitForFinished();
        EXPECT_EQ(reply(planner.complete("Judge the page.", c.user, c.picture, 24)), expected) << c.name;
        const LocalReplyTimes times = model.container()->lastReplyTimes();
        EXPECT_GT(times.promptTokens, 0) << c.name;
        EXPECT_LT(times.promptTokens, wholePrompt) << c.name << ": the system text was read again";
        model.release();
    }
}

// A reading ahead that has not begun when its planner is stopped or gone reads nothing: the next
// request reads its system text in full.
TEST_F(LocalModelLlamaTest, AReadingAheadEndsWithItsPlanner)
{
    LocalModel fresh { tinyLoader() };
    LocalPlanner freshPlanner(catalog, &fresh);
    reply(freshPlanner.complete("Judge the page.", "Is the invoice saved?", 8));
    const int wholePrompt = fresh.container()->lastReplyTimes().promptTokens;

    for (const bool plannerGone : { false, true }) {
        // A long generation holds the model's thread, so the reading ahead waits in its queue.
        LocalPlanner busy(catalog, &model);
        ASSERT_FALSE(reply(busy.complete("Plan the steps.", "Warm up", 2)).isEmpty());
        std::optional<TaskOutcome<QString>> outcome;
        startInto(busy.complete("Plan the steps.", "Write a very long plan", 200'000), &outcome);

        auto reader = std::make_unique<LocalPlanner>(catalog, &model);
        QFuture<void> ahead = reader->readAhead("Judge the page.", false);
        if (plannerGone)
            reader.reset();
        else
            reader->stop();
        busy.stop();
        ahead.waitForFinished();
        while (!outcome)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

        LocalPlanner next(catalog, &model);
        reply(next.complete("Judge the page.", "Is the invoice saved?", 8));
        EXPECT_EQ(model.container()->lastReplyTimes().promptTokens, wholePrompt)
            << (plannerGone ? "planner gone" : "planner stopped");
        model.release();
    }
}

TEST_F(LocalModelLlamaTest, AScreenshotTheModelCannotUseLeavesATextRequest)
{
    // Without a vision projector in the folder, a screenshot is left out; so is one that is not an
    // image.
    LocalPlanner planner(catalog, &model);
    const QString text = reply(planner.complete("Pick the control.", "Save", std::nullopt, 16));
    EXPECT_EQ(reply(planner.complete("Pick the control.", "Save", QByteArray("not a picture"), 16)), text);
    EXPECT_EQ(reply(planner.complete("Pick the control.", "Save", jpeg(), 16)), text);
}

TEST_F(LocalModelLlamaTest, AScreenshotGoesThroughTheVisionProjector)
{
    ASSERT_TRUE(QFile::copy(tinyProjector, folder.filePath("mmproj-F16.gguf")));
    LocalPlanner planner(catalog, &model);
    const QString text = reply(planner.complete("Pick the control.", "Save", std::nullopt, 16));
    // The prompt's words are the same every time: a reply that changes with the picture shows that
    // the picture's own tokens were read.
    for (const char* format : { "jpeg", "png" }) {
        const QString cyan = reply(planner.complete("Pick the control.", "Save", screenshot(format), 16));
        EXPECT_EQ(cyan.size(), 16) << format;
        EXPECT_EQ(reply(planner.complete("Pick the control.", "Save", screenshot(format), 16)), cyan)
            << format;
        EXPECT_NE(
            reply(planner.complete("Pick the control.", "Save", screenshot(format, Qt::darkYellow), 16)),
            cyan)
            << format;
        EXPECT_NE(cyan, text) << format;
    }
    // A screenshot that does not decode leaves the words alone.
    EXPECT_EQ(reply(planner.complete("Pick the control.", "Save", QByteArray("not a picture"), 16)), text);
}

TEST_F(LocalModelLlamaTest, StopEndsAGenerationUnderWay)
{
    LocalPlanner planner(catalog, &model);
    ASSERT_FALSE(reply(planner.complete("Plan the steps.", "Warm up", 2)).isEmpty());
    std::optional<TaskOutcome<QString>> outcome;
    // Far more tokens than the test would wait for.
    startInto(planner.complete("Plan the steps.", "Write a very long plan", 200'000), &outcome);
    planner.stop();
    while (!outcome)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(outcome->value.has_value());
    EXPECT_THROW(std::rethrow_exception(outcome->error), Stopped);
}

// On the way out of the program a generation under way ends, and the call returns only once the
// runtime's thread has let go of it, so nothing the model runs on is unloaded under it. The
// runtime serves later requests again.
TEST_F(LocalModelLlamaTest, FinishingTheWorkEndsAGenerationUnderWay)
{
    LocalPlanner planner(catalog, &model);
    ASSERT_FALSE(reply(planner.complete("Plan the steps.", "Warm up", 2)).isEmpty());
    std::optional<TaskOutcome<QString>> outcome;
    startInto(planner.complete("Plan the steps.", "Write a long plan", 20'000), &outcome);
    finishLocalModelWork();
    while (!outcome)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(outcome->value.has_value());
    EXPECT_THROW(std::rethrow_exception(outcome->error), Stopped);
    EXPECT_EQ(reply(planner.complete("Plan the steps.", "Sign up", 8)).size(), 8);
}

TEST_F(LocalModelLlamaTest, FilesThatDoNotLoadGiveAClearMessage)
{
    const QByteArray model = readFile(tinyModel);
    const QByteArray projector = readFile(tinyProjector);
    ASSERT_FALSE(model.isEmpty());
    ASSERT_FALSE(projector.isEmpty());
    const QString notModel = QStringLiteral("is damaged or not a model Tavelo can run.");
    const QString notProjector = QStringLiteral("is damaged or not a vision projector.");
    const struct {
        const char* name;
        const char* file; // the file that is broken; the other one is sound
        QByteArray bytes;
        QString message;
    } cases[] = {
        { "garbage", "broken-Q4_K_M.gguf", QByteArray(4096, 'x'), notModel },
        { "cut short", "broken-Q4_K_M.gguf", model.left(model.size() / 2), notModel },
        { "empty", "broken-Q4_K_M.gguf", QByteArray(), notModel },
        { "garbage projector", "mmproj-F16.gguf", QByteArray(4096, 'x'), notProjector },
        { "projector cut short", "mmproj-F16.gguf", projector.left(projector.size() / 2), notProjector },
        { "empty projector", "mmproj-F16.gguf", QByteArray(), notProjector },
        { "a language model as projector", "mmproj-F16.gguf", model, notProjector },
    };
    for (const auto& c : cases) {
        QTemporaryDir damaged;
        for (const auto& [name, bytes] :
            { std::pair { "broken-Q4_K_M.gguf", model }, std::pair { "mmproj-F16.gguf", projector } }) {
            QFile file(damaged.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QLatin1String(name) == QLatin1String(c.file) ? c.bytes : bytes);
        }
        catalog.folder = damaged.path();
        LocalModel holder { [](LocalModelFiles files) {
            return loadLlamaModelInBackground(std::move(files), 1);
        } };
        const auto outcome = awaitOutcome(holder.ensureLoaded(catalog));
        const auto failure = PlannerFailure::from(outcome.error);
        ASSERT_TRUE(failure) << c.name;
        const QString expected = QStringLiteral("Couldn't load Qwen3.5 2B. The file ") + QLatin1String(c.file)
            + QLatin1Char(' ') + c.message;
        EXPECT_EQ(failure->message(), expected) << c.name;
        EXPECT_EQ(holder.state(), (LocalModel::State { LocalModel::State::Kind::failed, 0, expected }))
            << c.name;
        EXPECT_FALSE(holder.container()) << c.name;
    }

    const auto missing = awaitOutcome(loadLlamaModelInBackground(
        { folder.filePath("tiny-Q4_K_M.gguf"), folder.filePath("mmproj-F16.gguf") }, 1));
    const auto failure = PlannerFailure::from(missing.error);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), QStringLiteral("The file mmproj-F16.gguf is missing."));
}

TEST(LocalModelFiles, TheModelAndItsProjectorAreFoundByName)
{
    const struct {
        QStringList files;
        std::optional<LocalModelFiles> found;
    } cases[] = {
        { { "Qwen3.5-2B-Q4_K_M.gguf", "mmproj-F16.gguf", "README.md" },
            LocalModelFiles { "Qwen3.5-2B-Q4_K_M.gguf", "mmproj-F16.gguf" } },
        { { "Qwen3.5-2B-Q8_0.gguf", "Qwen3.5-2B-Q4_K_M.gguf", "mmproj-BF16.gguf", "mmproj-F16.gguf" },
            LocalModelFiles { "Qwen3.5-2B-Q4_K_M.gguf", "mmproj-F16.gguf" } },
        { { "model.gguf" }, LocalModelFiles { "model.gguf", "" } },
        { { "mmproj-F16.gguf", "config.json" }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        for (const QString& name : c.files) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        std::optional<LocalModelFiles> expected = c.found;
        if (expected) {
            expected->model = folder.filePath(expected->model);
            if (!expected->projector.isEmpty()) expected->projector = folder.filePath(expected->projector);
        }
        EXPECT_EQ(findLocalModelFiles(folder.path()), expected) << c.files.join(' ').toStdString();
    }
}

// The physical cores the program may run on, but one where there are more than two. Counting every
// processor of the machine, a program held to a few of them (taskset, a container's share) would
// start more threads than it has processors, which then wait for each other at every step of every
// token; and one thread on a two-core machine would halve its speed.
TEST(LocalModelThreads, ThePhysicalCoresTheProgramMayRunOnButOneBeyondTwo)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    QList<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) allowed.append(cpu);
    }
    if (availablePhysicalCores() != allowed.size()) GTEST_SKIP() << "the processors share cores";
    const struct {
        int processors;
        int threads;
    } cases[] = { { 1, 1 }, { 2, 2 }, { 3, 2 }, { 4, 3 } };
    for (const auto& c : cases) {
        if (c.processors > allowed.size()) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int i = 0; i < c.processors; ++i)
            CPU_SET(allowed[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(localModelThreads(), c.threads) << c.processors << " processors";
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(LocalModelTemplate, TheChatTemplateGetsBothTextsAndTheExtraValues)
{
    // As the Qwen models write it: the empty reasoning block switches their reasoning off.
    const QString qwenStyle
        = QStringLiteral("{%- for message in messages %}"
                         "{{- '<|im_start|>' + message.role + '\\n' + message.content + '<|im_end|>\\n' }}"
                         "{%- endfor %}"
                         "{%- if add_generation_prompt %}{{- '<|im_start|>assistant\\n' }}"
                         "{%- if enable_thinking is defined and enable_thinking is false %}{{- "
                         "'<think>\\n\\n</think>\\n\\n' }}"
                         "{%- endif %}{%- endif %}");
    EXPECT_EQ(applyChatTemplate(qwenStyle, "Plan.", "Sign up", { { "enable_thinking", false } }),
        QStringLiteral("<|im_start|>system\nPlan.<|im_end|>\n<|im_start|>user\nSign up<|im_end|>\n"
                       "<|im_start|>assistant\n<think>\n\n</think>\n\n"));
    EXPECT_EQ(applyChatTemplate(qwenStyle, "Plan.", "Sign up", {}),
        QStringLiteral("<|im_start|>system\nPlan.<|im_end|>\n<|im_start|>user\nSign up<|im_end|>\n"
                       "<|im_start|>assistant\n"));

    const auto failure = [](const QString& source) {
        try {
            applyChatTemplate(source, "Plan.", "Sign up", {});
        } catch (const PlannerError& error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_TRUE(
        failure("{% for message in messages %}").startsWith("Tavelo AI couldn't answer: its chat template"));
}
