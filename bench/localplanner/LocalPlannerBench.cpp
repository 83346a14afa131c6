// The local planner's speed on the processor, through the code the application runs (LocalPlanner,
// LocalModel, llama.cpp with the app's thread count: see localModelThreads()), with models of
// Qwen3.5 2B's and 4B's shapes and their vision encoder with random weights (the arithmetic is the
// same whatever the weights' values), the models quantised to Q4_K_M and the projectors in F16 as
// the catalogue's files are. The models can only write letters, one a token, so every reply is
// exactly as long as its token limit. The files are made once into the benchmarks' cache (a few
// minutes and up to 9 GB of disk while a model is quantised).
//
//   bench_localplanner [--threads N] [--only PART,...]   under `taskset -c 0,1` for 2 cores
//
// Parts, all by default: "requests" (the 2B model's single requests), "demo" (a task demo's
// requests on all the cores this process may use), "demo2" (the same on 2 of them), "4b" (the 4B
// model's plan request).
//
// Figures: load_s; plan_request_unread_s (a 2,600-character plan prompt with a 1024 × 640
// screenshot and 400 tokens out, the first plan of a run from a fresh model); read_ahead_s (the
// plan's system text read ahead, as the app does while the browser opens the site);
// plan_request_s (the first plan of a run once that reading has ended), with its parts plan_read_s
// (the prompt and screenshot read, of which plan_image_s is the vision encoder's) and plan_write_s
// (the 400 tokens written); plan_request_kept_s (a later plan of the run: the same system text,
// already read, and a new screenshot);
// prompt_tokens_per_s (reading a text prompt) and gen_tokens_per_s (the generation loop alone);
// pick_request_s and verify_request_s (the app's two short requests, each the first of its kind
// with a new screenshot); demo_planning_s and demo_planning_2cores_s (the requests of a five-step
// task demo in order, from a freshly loaded model: three plans, five picks and the completion
// check, each screen with its own screenshot); plan_request_4b_s; peak_rss_mb.

#include "BuildPaths.h"
#include "HeldProcessors.h"
#include "ProcessStatus.h"
#include "automation/LocalModel.h"
#include "automation/LocalModelLlama.h"
#include "automation/LocalPlanner.h"
#include "automation/TutorialPrompts.h"
#include "media/GgmlBackends.h"
#include "support/AwaitTask.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <llama.h>

#include <sched.h>

#include <cstdio>
#include <functional>

using namespace tavelo;

namespace {

constexpr int kPlanCharacters = 2600;
constexpr int kPlanReplyTokens = 400;
const QSize kScreenshotSize(1024, 640);
// Qwen's vision encoder reads 16-pixel patches and merges 2 × 2 of them into one token, between
// a start and an end token.
constexpr int kScreenshotTokens = (1024 / 32) * (640 / 32) + 2;

// One model, in `folder`.
class BenchCatalog final : public LocalModelCatalog {
public:
    LocalModelEntry model;
    QString folder;

    QList<LocalModelEntry> catalog() const override { return { model }; }
    LocalModelEntry activeModel() const override { return model; }
    bool isReady(const QString& id) const override { return id == model.id; }
    QString readyFolder(const LocalModelEntry&) const override { return folder; }
};

// An invoicing app's page as the page reader gives it.
PageState invoicePage()
{
    PageState page;
    page.url = QStringLiteral("https://app.example.com/invoices");
    page.title = QStringLiteral("Invoices - Ledgerly");
    const char* const controls[][3] = {
        { "link", "Dashboard", "left menu" },
        { "link", "Invoices", "left menu" },
        { "link", "Estimates", "left menu" },
        { "link", "Clients", "left menu" },
        { "link", "Products", "left menu" },
        { "link", "Expenses", "left menu" },
        { "link", "Reports", "left menu" },
        { "link", "Settings", "left menu" },
        { "button", "New invoice", "top bar" },
        { "searchbox", "Search invoices", "top bar" },
        { "button", "Notifications", "top bar" },
        { "button", "Account menu", "top bar" },
        { "tab", "All", "main" },
        { "tab", "Drafts", "main" },
        { "tab", "Sent", "main" },
        { "tab", "Overdue", "main" },
        { "tab", "Paid", "main" },
        { "combobox", "Sort by", "main" },
        { "button", "Filter", "main" },
        { "button", "Export", "main" },
    };
    qint64 id = 0;
    for (const auto& control : controls) {
        page.elements.append({ id++, QString::fromUtf8(control[0]), QString::fromUtf8(control[1]), {},
            QString::fromUtf8(control[2]), 20.0 * double(id), 40, 120, 32 });
    }
    const char* const clients[]
        = { "Northwind Traders", "Blue Harbor Studio", "Acme Corporation", "Greenfield Farms", "Lumen Labs" };
    QString visible;
    for (int row = 0; row < 15; ++row) {
        const QString client = QString::fromUtf8(clients[row % 5]);
        page.elements.append({ id++, QStringLiteral("link"), QStringLiteral("INV-20%1").arg(40 + row), {},
            QStringLiteral("main"), 300, 200.0 + 40 * row, 90, 24 });
        page.elements.append({ id++, QStringLiteral("button"), QStringLiteral("Actions for ") + client,
            QStringLiteral("menu"), QStringLiteral("main"), 900, 200.0 + 40 * row, 24, 24 });
        visible += QStringLiteral("INV-20%1 %2 Due in %3 days $%4.00 %5\n")
                       .arg(40 + row)
                       .arg(client)
                       .arg(5 + row)
                       .arg(120 * (row + 3))
                       .arg(row % 3 == 0 ? QStringLiteral("Sent") : QStringLiteral("Draft"));
    }
    page.visibleText
        = QStringLiteral("Invoices\nCreate, send and track invoices for your clients.\n") + visible;
    return page;
}

const QString kTask = QStringLiteral(
    "Create an invoice for Northwind Traders for 10 hours of consulting at $120 an hour, due in 30 "
    "days, and send it to the client by email.");

// The page after `screen` steps of the demo: the invoice list, then the new invoice's form, then
// the sent invoice.
PageState demoPage(int screen)
{
    PageState page = invoicePage();
    if (screen == 0) return page;
    const bool sent = screen >= 4;
    page.url = sent ? QStringLiteral("https://app.example.com/invoices/INV-2055")
                    : QStringLiteral("https://app.example.com/invoices/new");
    page.title = sent ? QStringLiteral("INV-2055 - Ledgerly") : QStringLiteral("New invoice - Ledgerly");
    page.visibleText = (sent ? QStringLiteral("Invoice INV-2055 sent to Northwind Traders\n")
                             : QStringLiteral("New invoice\nClient Hours Rate Due date Send by email\n"))
        + QStringLiteral("Step %1 of the form\n").arg(screen) + page.visibleText;
    return page;
}

// The plan request's user text, cut or filled to exactly `kPlanCharacters`.
QString planText(const PageState& page, const QList<FlowStep>& done = {})
{
    QString text = planPrompt(kTask, page, done, {}, kPlanControlLimit);
    while (text.size() < kPlanCharacters)
        text += QLatin1Char('\n') + page.visibleText;
    return text.left(kPlanCharacters);
}

// The steps of the demo, in order.
QList<FlowStep> demoSteps()
{
    using Action = FlowStep::Action;
    return {
        { Action::click, QStringLiteral("New invoice"), QStringLiteral("top bar"), {}, {} },
        { Action::type, QStringLiteral("Client"), QStringLiteral("main"), QStringLiteral("Northwind Traders"),
            {} },
        { Action::type, QStringLiteral("Hours"), QStringLiteral("main"), QStringLiteral("10"), {} },
        { Action::click, QStringLiteral("Save"), QStringLiteral("main"), {}, {} },
        { Action::click, QStringLiteral("Send by email"), QStringLiteral("main"), {}, {} },
    };
}

// A screen of panels and rows, as JPEG; each `screen` has rows of its own.
QByteArray screenshotJPEG(int screen = 0)
{
    QImage picture(kScreenshotSize, QImage::Format_RGB32);
    picture.fill(QColor(0xf6, 0xf7, 0xf9));
    QPainter painter(&picture);
    painter.fillRect(0, 0, 220, 640, QColor(0x1f, 0x29, 0x37));
    painter.fillRect(220, 0, 804, 56, Qt::white);
    for (int row = 0; row < 12 - screen % 5; ++row) {
        painter.fillRect(250, 100 + row * 42, 740, 34, row % 2 ? Qt::white : QColor(0xee, 0xf1, 0xf5));
        painter.fillRect(
            270, 112 + row * 42, 80 + (row * 37 + screen * 53) % 120, 10, QColor(0x47, 0x55, 0x69));
    }
    painter.fillRect(880, 12, 120, 32, QColor(0x25, 0x63, 0xeb));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    return bytes;
}

// Cores this process may run on (taskset narrows them).
int availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// Quantises `unquantised` into `model` (Q4_K_M), and then removes it. llama.cpp's warnings and
// errors go to stderr.
bool quantise(const QString& unquantised, const QString& model)
{
    std::fprintf(stderr, "Quantising it to Q4_K_M…\n");
    llama_log_set(
        [](ggml_log_level level, const char* text, void*) {
            if (level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
        },
        nullptr);
    llama_model_quantize_params parameters = llama_model_quantize_default_params();
    parameters.ftype = LLAMA_FTYPE_MOSTLY_Q4_K_M;
    parameters.nthread = availableCores();
    const QString partial = model + QStringLiteral(".part");
    const bool quantised = llama_model_quantize(QFile::encodeName(unquantised).constData(),
                               QFile::encodeName(partial).constData(), &parameters)
        == 0;
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    if (!quantised) return false;
    QFile::remove(unquantised);
    return QFile::rename(partial, model);
}

// A model shape of the benchmark: the writer's name for it and the files' names.
struct Shape {
    const char* writer; // make_tiny_model.py's --shape
    const char* name; // "2B"
};
constexpr Shape k2B { "qwen3.5-2b", "2B" };
constexpr Shape k4B { "qwen3.5-4b", "4B" };

// Writes a model of `shape` and its projector into `folder` unless they are there: F16 from the
// tests' model writer, then the model quantised to Q4_K_M.
bool prepareModel(const QString& folder, const Shape& shape, const QString& wordsFile)
{
    const QString model
        = folder + QStringLiteral("/Qwen3.5-%1-shape-Q4_K_M.gguf").arg(QLatin1String(shape.name));
    const QString projector
        = folder + QStringLiteral("/mmproj-Qwen3.5-%1-shape-F16.gguf").arg(QLatin1String(shape.name));
    if (QFile::exists(model) && QFile::exists(projector)) return true;
    QDir().mkpath(folder);
    // A model written whole but not yet quantised stays, so that a quantisation that failed
    // starts again from it.
    const QString unquantised = folder + QStringLiteral("/model-F16.gguf");
    if (QFile::exists(unquantised) && QFile::exists(projector)) return quantise(unquantised, model);
    const QString writing = folder + QStringLiteral("/model-F16.part");
    std::fprintf(
        stderr, "Writing a model of the Qwen3.5 %s shape into %s…\n", shape.name, qPrintable(folder));
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("PYTHONPATH"), QStringLiteral(TAVELO_SOURCE_DIR "/third_party/llama.cpp/gguf-py"));
    writer.setProcessEnvironment(environment);
    writer.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(TAVELO_SOURCE_DIR "/tests/automation/models/make_tiny_model.py"), writing,
            QStringLiteral("--projector"), projector, QStringLiteral("--shape"), QLatin1String(shape.writer),
            QStringLiteral("--words"), wordsFile });
    if (!writer.waitForFinished(-1) || writer.exitStatus() != QProcess::NormalExit
        || writer.exitCode() != 0) {
        QFile::remove(projector);
        QFile::remove(writing);
        return false;
    }
    return QFile::rename(writing, unquantised) && quantise(unquantised, model);
}

// Tokens of `system` and `user` in the model's chat template, as a request without a picture has.
int promptTokens(
    const llama_vocab* vocab, const QString& chatTemplate, const QString& system, const QString& user)
{
    const std::string text = applyChatTemplate(chatTemplate, system, user,
        { { QStringLiteral("enable_thinking"),
            false } }).toStdString();
    return -llama_tokenize(vocab, text.c_str(), int(text.size()), nullptr, 0, true, true);
}

double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype threadsAt = arguments.indexOf(QStringLiteral("--threads"));
    const int chosenThreads = threadsAt > 0 ? arguments.value(threadsAt + 1).toInt() : 0;
    const qsizetype onlyAt = arguments.indexOf(QStringLiteral("--only"));
    const QStringList parts = onlyAt > 0
        ? arguments.value(onlyAt + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)
        : QStringList { QStringLiteral("requests"), QStringLiteral("demo"), QStringLiteral("demo2"),
              QStringLiteral("4b") };
    if ((threadsAt > 0 && chosenThreads < 1) || parts.isEmpty()) {
        std::fprintf(stderr, "usage: bench_localplanner [--threads N] [--only requests,demo,demo2,4b]\n");
        return 2;
    }
    // Chosen at each load, so that a load on fewer processors gets fewer threads.
    const auto threads = [chosenThreads] { return chosenThreads > 0 ? chosenThreads : localModelThreads(); };

    const PageState page = invoicePage();
    const QString plan = planText(page);
    const QList<FlowStep> steps = demoSteps();
    const FlowStep& step = steps.first();
    const QString pick = pickPrompt(step, page, page.elements.mid(0, kPickControlLimit));
    const QString verify = verifyPrompt(kTask, page);
    // Qwen's tokenizer has a token for most whole words of these texts and of the chat template.
    QString words = QStringLiteral("system user assistant think ") + tutorialWriterSystemText() + plan
        + pickSystemText() + pick + verifySystemText() + verify;
    for (int screen = 1; screen < 5; ++screen)
        words += planText(demoPage(screen), steps) + verifyPrompt(kTask, demoPage(screen));
    for (const FlowStep& each : steps)
        words += pickPrompt(each, page, {});

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    loadGgmlBackends();
    // The quantiser reports every tensor.
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    llama_backend_init();
    QCryptographicHash version(QCryptographicHash::Sha256);
    QFile writerScript(QStringLiteral(TAVELO_SOURCE_DIR "/tests/automation/models/make_tiny_model.py"));
    if (writerScript.open(QIODevice::ReadOnly)) version.addData(writerScript.readAll());
    version.addData(words.toUtf8());
    // The writer's own text and the prompts' words name the folder, so a change to either makes
    // new files.
    const QString folder = QStringLiteral(TAVELO_BENCH_CACHE_DIR "/localplanner-")
        + QString::fromLatin1(version.result().toHex().left(12));
    QDir().mkpath(folder);
    const QString wordsFile = folder + QStringLiteral("/words.txt");
    QFile text(wordsFile);
    if (!text.open(QIODevice::WriteOnly) || text.write(words.toUtf8()) < 0) {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(wordsFile));
        return 1;
    }
    text.close();
    const QString folder2B = folder + QStringLiteral("/2b");
    const QString folder4B = folder + QStringLiteral("/4b");
    if (!prepareModel(folder2B, k2B, wordsFile)
        || (parts.contains(QStringLiteral("4b")) && !prepareModel(folder4B, k4B, wordsFile))) {
        std::fprintf(stderr, "Could not make the models in %s\n", qPrintable(folder));
        return 1;
    }
    const QString modelFile = folder2B + QStringLiteral("/Qwen3.5-2B-shape-Q4_K_M.gguf");
    std::printf("model_file: %.0f MB (Q4_K_M)\n", double(QFileInfo(modelFile).size()) / 1e6);
    std::printf("projector_file: %.0f MB (F16)\n",
        double(QFileInfo(folder2B + QStringLiteral("/mmproj-Qwen3.5-2B-shape-F16.gguf")).size()) / 1e6);
    std::printf("threads: %d count (%d cores available)\n", threads(), availableCores());

    // The words as the model reads them, from its own vocabulary.
    llama_model_params vocabOnly = llama_model_default_params();
    vocabOnly.vocab_only = true;
    llama_model* vocabulary = llama_model_load_from_file(QFile::encodeName(modelFile).constData(), vocabOnly);
    if (!vocabulary) {
        std::fprintf(stderr, "Could not read the vocabulary of %s\n", qPrintable(modelFile));
        return 1;
    }
    const QString chatTemplate = QString::fromUtf8(llama_model_chat_template(vocabulary, nullptr));
    const llama_vocab* vocab = llama_model_get_vocab(vocabulary);
    const int planTokens = promptTokens(vocab, chatTemplate, tutorialWriterSystemText(), plan);
    const int pickTokens = promptTokens(vocab, chatTemplate, pickSystemText(), pick);
    const int verifyTokens = promptTokens(vocab, chatTemplate, verifySystemText(), verify);
    llama_model_free(vocabulary);

    BenchCatalog catalog;
    catalog.model = { QStringLiteral("unsloth/Qwen3.5-2B-GGUF"), QStringLiteral("Qwen3.5 2B"), 0, 8, {}, {} };
    catalog.folder = folder2B;
    LocalModel model { [&threads](LocalModelFiles files) {
        return loadLlamaModelInBackground(std::move(files), threads());
    } };
    LocalPlanner planner(catalog, &model);
    bool failed = false;
    const auto ask
        = [&](const QString& system, const QString& user, std::optional<QByteArray> screenshot, int tokens) {
              const auto outcome
                  = test::awaitOutcome(planner.complete(system, user, std::move(screenshot), tokens));
              if (!outcome.value || outcome.value->size() != tokens) {
                  std::fprintf(stderr, "A request of %d tokens %s\n", tokens,
                      outcome.value ? "ended early" : "failed");
                  failed = true;
              }
          };
    // A freshly loaded model: nothing of earlier requests is kept.
    const auto load = [&] {
        model.release();
        const double seconds = timed([&] { test::awaitOutcome(model.ensureLoaded(catalog)); });
        if (!model.container()) {
            std::fprintf(stderr, "Could not load %s\n", qPrintable(catalog.folder));
            std::exit(1);
        }
        return seconds;
    };
    const auto times = [&] { return model.container()->lastReplyTimes(); };

    if (parts.contains(QStringLiteral("requests"))) {
        std::printf("load_s: %.2f s\n", load());
        ask(pickSystemText(), QStringLiteral("Warm up"), std::nullopt, 2);

        std::printf(
            "plan_prompt_tokens: %d tokens (+ %d for the screenshot)\n", planTokens, kScreenshotTokens);
        // The first plan of a run with nothing read ahead: a page that opens at once.
        const double unreadRequest
            = timed([&] { ask(tutorialWriterSystemText(), plan, screenshotJPEG(0), kPlanReplyTokens); });
        std::printf("plan_request_unread_s: %.2f s (%d tokens read)\n", unreadRequest, times().promptTokens);
        // The app reads the plan's system text ahead while the browser opens the site; a page that
        // takes at least that long leaves the plan request only the rest to read.
        load();
        ask(pickSystemText(), QStringLiteral("Warm up"), std::nullopt, 2);
        const double readAhead
            = timed([&] { planner.readAhead(tutorialWriterSystemText(), true).waitForFinished(); });
        std::printf("read_ahead_s: %.2f s (the plan's system text)\n", readAhead);
        const double planRequest
            = timed([&] { ask(tutorialWriterSystemText(), plan, screenshotJPEG(0), kPlanReplyTokens); });
        const LocalReplyTimes planTimes = times();
        std::printf("plan_request_s: %.2f s (%d threads, its system text read ahead)\n", planRequest,
            planTimes.threads);
        std::printf("plan_read_s: %.2f s (%d tokens with the screenshot)\n", planTimes.promptSeconds,
            planTimes.promptTokens);
        std::printf("plan_image_s: %.2f s (the vision encoder, for the screenshot's %d tokens)\n",
            planTimes.imageSeconds, planTimes.imageTokens);
        std::printf(
            "plan_write_s: %.2f s (%d tokens)\n", planTimes.generationSeconds, planTimes.generatedTokens);
        const double keptRequest
            = timed([&] { ask(tutorialWriterSystemText(), plan, screenshotJPEG(1), kPlanReplyTokens); });
        std::printf("plan_request_kept_s: %.2f s (%d tokens read)\n", keptRequest, times().promptTokens);

        // Reading: a text prompt whose system text is not kept; writing: its generation loop.
        ask(verifySystemText(), plan, std::nullopt, kPlanReplyTokens);
        const LocalReplyTimes textTimes = times();
        std::printf("prompt_tokens_per_s: %.1f tokens/s\n", textTimes.promptTokens / textTimes.promptSeconds);
        std::printf(
            "gen_tokens_per_s: %.2f tokens/s\n", textTimes.generatedTokens / textTimes.generationSeconds);

        const double pickRequest
            = timed([&] { ask(pickSystemText(), pick, screenshotJPEG(2), kPickTokenLimit); });
        std::printf("pick_request_s: %.2f s (%d + %d prompt tokens, %d out)\n", pickRequest, pickTokens,
            kScreenshotTokens, kPickTokenLimit);
        // The verify system text was read by the text request above: a fresh model reads it anew.
        load();
        const double verifyRequest
            = timed([&] { ask(verifySystemText(), verify, screenshotJPEG(3), kVerifyTokenLimit); });
        std::printf("verify_request_s: %.2f s (%d + %d prompt tokens, %d out)\n", verifyRequest, verifyTokens,
            kScreenshotTokens, kVerifyTokenLimit);
    }

    // Plan, then each step's pick; the screen changes after the first and the fourth step, and
    // each change brings a new plan; the completion check at the end.
    const auto demo = [&] {
        load();
        QList<FlowStep> done;
        return timed([&] {
            ask(tutorialWriterSystemText(), planText(demoPage(0)), screenshotJPEG(10), kPlanReplyTokens);
            for (int i = 0; i < steps.size(); ++i) {
                const PageState screen = demoPage(i == 0 ? 0 : i);
                ask(pickSystemText(), pickPrompt(steps[i], screen, screen.elements.mid(0, kPickControlLimit)),
                    screenshotJPEG(10 + i), kPickTokenLimit);
                done.append(steps[i]);
                if (i == 0 || i == 3) {
                    ask(tutorialWriterSystemText(), planText(demoPage(i + 1), done), screenshotJPEG(11 + i),
                        kPlanReplyTokens);
                }
            }
            ask(verifySystemText(), verifyPrompt(kTask, demoPage(5)), screenshotJPEG(16), kVerifyTokenLimit);
        });
    };
    if (parts.contains(QStringLiteral("demo"))) {
        std::printf("demo_planning_s: %.2f s (3 plans, 5 picks, 1 check; %d threads)\n", demo(), threads());
    }
    if (parts.contains(QStringLiteral("demo2"))) {
        cpu_set_t saved;
        model.release();
        if (!holdToProcessors(2, saved)) {
            std::fprintf(stderr, "Could not hold the threads to 2 processors\n");
            return 1;
        }
        std::printf("demo_planning_2cores_s: %.2f s (%d threads)\n", demo(), threads());
        model.release();
        releaseProcessors(saved);
    }
    if (parts.contains(QStringLiteral("4b"))) {
        catalog.model
            = { QStringLiteral("unsloth/Qwen3.5-4B-GGUF"), QStringLiteral("Qwen3.5 4B"), 0, 8, {}, {} };
        catalog.folder = folder4B;
        std::printf("load_4b_s: %.2f s\n", load());
        ask(pickSystemText(), QStringLiteral("Warm up"), std::nullopt, 2);
        const double planRequest
            = timed([&] { ask(tutorialWriterSystemText(), plan, screenshotJPEG(0), kPlanReplyTokens); });
        std::printf("plan_request_4b_s: %.2f s (read %.2f s, write %.2f s)\n", planRequest,
            times().promptSeconds, times().generationSeconds);
    }
    std::printf("peak_rss_mb: %.0f MB\n", double(statusKilobytes("VmHWM")) / 1024);
    model.release();
    return failed ? 1 : 0;
}
