#include "automation/LocalModelLlama.h"

#include "core/ComputeThreads.h"
#include "core/JobQueue.h"
#include "core/StopSignal.h"
#include "media/GgmlBackends.h"
#include "net/PlannerError.h"
#include "voice/ModelCatalog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <QCoro/QCoroFuture>

#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <jinja/lexer.h>
#include <jinja/parser.h>
#include <jinja/runtime.h>
#include <jinja/value.h>
#include <json.h>
#include <llama.h>
#include <mtmd-helper.h>
#include <mtmd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <list>
#include <mutex>

namespace tavelo {

namespace {

// llama.cpp's sampling defaults for what the planner does not set.
constexpr int kTopK = 40;
constexpr float kTopP = 0.95f;
constexpr float kMinP = 0.05f;
constexpr int kBatch = 2048;
// The context is kept between requests; it is as long as the longest prompt and reply so far,
// rounded up to this, and never shorter than kShortestContext.
constexpr int kContextStep = 256;
constexpr int kShortestContext = 4096;
// What is kept of earlier requests: the model's state after the shared start of a prompt (the
// system text, up to the user's text or the screenshot) for each of the last few system texts, and
// the vision encoder's output for the last few screenshots.
constexpr std::size_t kKeptPrefixes = 4;
constexpr std::size_t kKeptImages = 2;

void quiet(ggml_log_level, const char*, void*) { }

void prepareRuntime()
{
    loadGgmlBackends();
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(quiet, nullptr);
        mtmd_helper_log_set(quiet, nullptr);
        llama_backend_init();
    });
}

// Loads and generations take turns on one thread of their own: a generation already uses all
// cores but one, and two at once would only slow each other down.
JobQueue& runtimeQueue()
{
    static JobQueue* queue = new JobQueue("tavelo.localmodel"); // lives as long as the process
    return *queue;
}

// Raised while finishLocalModelWork() waits: the work under way ends as at Stop.
std::atomic<bool> finishing { false };

bool shouldStop(const StopSignal* stop)
{
    return finishing.load(std::memory_order_acquire) || (stop && stop->isRaised());
}

PlannerError runtimeFailure(const QString& what)
{
    return PlannerError::unavailable(QStringLiteral("Tavelo AI couldn't answer: ") + what);
}

// The first of `names` (in name order) that the catalogue fetches, else the first one.
QString pick(QStringList names, bool (*fetched)(const QString&))
{
    names.sort();
    const auto found = std::find_if(names.cbegin(), names.cend(), fetched);
    if (found != names.cend()) return *found;
    return names.isEmpty() ? QString() : names.first();
}

// ggml's own pool of compute threads for one model's requests, kept between them: without one,
// every step of every token starts and ends its threads anew. Its threads sleep while no work is
// queued rather than poll for it, so that between requests, and beside the window and a running
// recording, they take no processor time.
class ComputeThreads {
public:
    explicit ComputeThreads(int threads)
    {
        // The CPU backend is loaded at run time, so its functions are looked up, not linked.
        ggml_backend_reg_t cpu = ggml_backend_reg_by_name("CPU");
        if (!cpu) return;
        const auto create = reinterpret_cast<decltype(&ggml_threadpool_new)>(
            ggml_backend_reg_get_proc_address(cpu, "ggml_threadpool_new"));
        free_ = reinterpret_cast<decltype(&ggml_threadpool_free)>(
            ggml_backend_reg_get_proc_address(cpu, "ggml_threadpool_free"));
        if (!create || !free_) return;
        ggml_threadpool_params parameters = ggml_threadpool_params_default(threads);
        parameters.poll = 0;
        pool_ = create(&parameters);
    }
    ~ComputeThreads()
    {
        if (pool_) free_(pool_);
    }
    ComputeThreads(const ComputeThreads&) = delete;
    ComputeThreads& operator=(const ComputeThreads&) = delete;

    ggml_threadpool_t pool() const { return pool_; }

private:
    ggml_threadpool_t pool_ = nullptr;
    decltype(&ggml_threadpool_free) free_ = nullptr;
};

class LlamaContainer final : public LocalModelContainer, public std::enable_shared_from_this<LlamaContainer> {
public:
    LlamaContainer(llama_model* model, mtmd_context* vision, int threads, std::optional<quint32> seed)
        : model_(model)
        , vision_(vision)
        , threads_(threads)
        , seed_(seed.value_or(LLAMA_DEFAULT_SEED))
        , computeThreads_(threads)
    {
        const char* source = llama_model_chat_template(model_, nullptr);
        if (source) chatTemplate_ = QString::fromUtf8(source);
        const llama_vocab* vocab = llama_model_get_vocab(model_);
        const auto tokenText = [vocab](llama_token token) {
            return token == LLAMA_TOKEN_NULL ? QString()
                                             : QString::fromUtf8(llama_vocab_get_text(vocab, token));
        };
        bos_ = tokenText(llama_vocab_bos(vocab));
        eos_ = tokenText(llama_vocab_eos(vocab));
    }
    ~LlamaContainer() override
    {
        // The context runs on the compute threads and the vision encoder on the model.
        context_.reset();
        if (vision_) mtmd_free(vision_);
        llama_model_free(model_);
    }

    std::unique_ptr<LocalChatSession> makeSession(const LocalSessionSettings& settings) override;
    QFuture<void> readAhead(
        const LocalSessionSettings& settings, bool withImage, std::shared_ptr<StopSignal> stop) override;
    LocalReplyTimes lastReplyTimes() const override { return lastTimes_; }

    // One whole reply; runs on the runtime's thread, the only one that touches what is kept.
    // `written` hears the reply so far after each token.
    QString generate(const LocalSessionSettings& settings, const QString& prompt,
        const std::optional<QImage>& image, const StopSignal* stop,
        const std::function<void(const QString&)>& written = {});
    // The shared start of the requests made with `settings`, read and kept; runs on the runtime's
    // thread.
    void readShared(const LocalSessionSettings& settings, bool withImage, const StopSignal* stop);

private:
    struct Prompt {
        // The start that requests with the same system text share: up to the screenshot, or up to
        // the user's text in a request without one. Empty when it cannot be told apart.
        std::vector<llama_token> head;
        std::vector<llama_token> tail; // the rest of a text-only prompt
        mtmd::input_chunks_ptr chunks; // a prompt with an image: its pieces, the head first
        std::size_t firstChunk = 0; // the first of `chunks` after the head
        QByteArray imageKey; // the screenshot's pixels' digest
        int length = 0;
    };
    struct KeptPrefix {
        std::vector<llama_token> tokens;
        std::vector<uint8_t> state; // the model's memory after reading `tokens`
    };
    struct KeptImage {
        QByteArray key;
        std::vector<float> embedding;
    };

    // `user`'s request, with `image` when the model can see it, in the model's chat form.
    Prompt promptFor(
        const LocalSessionSettings& settings, const QString& user, const std::optional<QImage>& image) const;
    Prompt tokenize(
        const std::string& text, const std::string& user, const std::optional<QImage>& image) const;
    std::vector<llama_token> tokenizeText(const std::string& text, bool first) const;
    llama_context* contextFor(int length);
    // Runs the context's next work on the threads that are idle now, and ends it when `stop` is
    // raised.
    void prepareContext(llama_context* context, const StopSignal* stop);
    // Whether the state after `head` is kept (then it is the most recently used).
    bool isKept(const std::vector<llama_token>& head);
    // Keeps the context's state after `head`, which it has just read from position 0.
    void keepPrefix(llama_context* context, const std::vector<llama_token>& head);
    // Reads `prompt` into the context from its start; returns the position after it.
    llama_pos readPrompt(llama_context* context, const Prompt& prompt, const StopSignal* stop);
    void readTokens(llama_context* context, const std::vector<llama_token>& tokens, llama_pos& position,
        bool logitsLast, const StopSignal* stop) const;
    void readImage(llama_context* context, const mtmd_input_chunk* chunk, const QByteArray& key,
        llama_pos& position, const StopSignal* stop);

    llama_model* model_;
    mtmd_context* vision_;
    int threads_;
    quint32 seed_;
    QString chatTemplate_;
    QString bos_;
    QString eos_;
    ComputeThreads computeThreads_;
    std::unique_ptr<llama_context, decltype(&llama_free)> context_ { nullptr, &llama_free };
    std::list<KeptPrefix> prefixes_; // the most recently used first
    std::list<KeptImage> images_; // the most recently used first
    LocalReplyTimes lastTimes_;
};

class LlamaSession final : public LocalChatSession {
public:
    LlamaSession(std::shared_ptr<LlamaContainer> container, LocalSessionSettings settings)
        : container_(std::move(container))
        , settings_(std::move(settings))
    {
    }

    QCoro::Task<QString> respond(
        QString prompt, std::optional<QImage> image, std::shared_ptr<StopSignal> stop) override
    {
        if (stop && stop->isRaised()) throw Stopped();
        // The job holds the container, so a model released meanwhile stays until the reply ends.
        auto answering
            = runtimeQueue().run([container = container_, settings = settings_, prompt,
                                     image = std::move(image), stop, written = written_]() mutable {
                  // The stop signal is a QObject of the GUI thread: the job lets go of it before the
                  // reply is handed back, while the caller still holds it, not when the job is
                  // destroyed on the runtime's thread, which may come after the caller let go.
                  const auto release = qScopeGuard([&stop] { stop.reset(); });
                  return container->generate(settings, prompt, image, stop.get(), written);
              });
        co_return co_await answering;
    }

    void setWrittenHandler(std::function<void(const QString& soFar)> written) override
    {
        written_ = std::move(written);
    }

private:
    std::shared_ptr<LlamaContainer> container_;
    LocalSessionSettings settings_;
    std::function<void(const QString&)> written_;
};

std::unique_ptr<LocalChatSession> LlamaContainer::makeSession(const LocalSessionSettings& settings)
{
    return std::make_unique<LlamaSession>(shared_from_this(), settings);
}

QFuture<void> LlamaContainer::readAhead(
    const LocalSessionSettings& settings, bool withImage, std::shared_ptr<StopSignal> stop)
{
    // Nobody waits for the job to let go of the container or the stop signal, which is deleted on
    // its own thread (makeSharedStopSignal()) when the job holds it last.
    return runtimeQueue().run([container = shared_from_this(), settings, withImage, stop = std::move(stop)] {
        try {
            container->readShared(settings, withImage, stop.get());
        } catch (...) {
            // Stopped, or a failure that the requests themselves will meet and report.
        }
    });
}

std::vector<llama_token> LlamaContainer::tokenizeText(const std::string& text, bool first) const
{
    const llama_vocab* vocab = llama_model_get_vocab(model_);
    const int needed = -llama_tokenize(vocab, text.c_str(), int(text.size()), nullptr, 0, first, true);
    std::vector<llama_token> tokens(std::max(needed, 0));
    if (llama_tokenize(vocab, text.c_str(), int(text.size()), tokens.data(), int(tokens.size()), first, true)
        < 0) {
        throw runtimeFailure(QStringLiteral("the request could not be read."));
    }
    return tokens;
}

LlamaContainer::Prompt LlamaContainer::tokenize(
    const std::string& text, const std::string& user, const std::optional<QImage>& image) const
{
    Prompt prompt;
    if (image) {
        const QImage rgb = image->convertToFormat(QImage::Format_RGB888);
        std::vector<unsigned char> pixels;
        pixels.reserve(std::size_t(rgb.width()) * rgb.height() * 3);
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar* line = rgb.constScanLine(y);
            pixels.insert(pixels.end(), line, line + rgb.width() * 3);
        }
        QCryptographicHash digest(QCryptographicHash::Sha256);
        digest.addData(QByteArray::number(rgb.width()) + 'x' + QByteArray::number(rgb.height()));
        digest.addData(
            QByteArrayView(reinterpret_cast<const char*>(pixels.data()), qsizetype(pixels.size())));
        prompt.imageKey = digest.result();
        mtmd::bitmap bitmap(rgb.width(), rgb.height(), pixels.data());
        prompt.chunks.reset(mtmd_input_chunks_init());
        const mtmd_input_text input { text.c_str(), text.size(), true, true };
        const mtmd_bitmap* bitmaps[] = { bitmap.ptr.get() };
        if (mtmd_tokenize(vision_, prompt.chunks.get(), &input, bitmaps, 1) != 0) {
            throw runtimeFailure(QStringLiteral("the screenshot could not be prepared."));
        }
        prompt.length = int(mtmd_helper_get_n_tokens(prompt.chunks.get()));
        const mtmd_input_chunk* first = mtmd_input_chunks_size(prompt.chunks.get()) > 1
            ? mtmd_input_chunks_get(prompt.chunks.get(), 0)
            : nullptr;
        if (first && mtmd_input_chunk_get_type(first) == MTMD_INPUT_CHUNK_TYPE_TEXT) {
            std::size_t count = 0;
            const llama_token* tokens = mtmd_input_chunk_get_tokens_text(first, &count);
            prompt.head.assign(tokens, tokens + count);
            prompt.firstChunk = 1;
        }
        return prompt;
    }
    const std::vector<llama_token> whole = tokenizeText(text, true);
    prompt.length = int(whole.size());
    // The head is what comes before the user's text, where the tokens of the whole prompt start
    // with those of that part alone: the model then reads the very same tokens either way.
    const std::size_t userStart = user.empty() ? std::string::npos : text.rfind(user);
    if (userStart != std::string::npos && userStart > 0) {
        std::vector<llama_token> head = tokenizeText(text.substr(0, userStart), true);
        if (head.size() < whole.size() && std::equal(head.begin(), head.end(), whole.begin())) {
            prompt.head = std::move(head);
            prompt.tail.assign(whole.begin() + std::ptrdiff_t(prompt.head.size()), whole.end());
            return prompt;
        }
    }
    prompt.tail = whole;
    return prompt;
}

llama_context* LlamaContainer::contextFor(int length)
{
    if (context_ && int(llama_n_ctx(context_.get())) >= length) return context_.get();
    // What was kept stays: a sequence's saved state goes into any context of the same model and
    // settings with room for it, so a longer request still starts from its system text.
    context_.reset();
    llama_context_params parameters = llama_context_default_params();
    parameters.n_ctx
        = uint32_t(std::max(kShortestContext, (length + kContextStep - 1) / kContextStep * kContextStep));
    parameters.n_batch = kBatch;
    parameters.n_threads = threads_;
    parameters.n_threads_batch = threads_;
    parameters.no_perf = true;
    context_.reset(llama_init_from_model(model_, parameters));
    if (!context_) throw runtimeFailure(QStringLiteral("there was not enough memory for the request."));
    if (computeThreads_.pool())
        llama_attach_threadpool(context_.get(), computeThreads_.pool(), computeThreads_.pool());
    return context_.get();
}

void LlamaContainer::readTokens(llama_context* context, const std::vector<llama_token>& tokens,
    llama_pos& position, bool logitsLast, const StopSignal* stop) const
{
    struct Batch {
        llama_batch batch = llama_batch_init(kBatch, 0, 1);
        ~Batch() { llama_batch_free(batch); }
    } holder;
    llama_batch& batch = holder.batch;
    for (std::size_t start = 0; start < tokens.size(); start += kBatch) {
        const int count = int(std::min<std::size_t>(kBatch, tokens.size() - start));
        batch.n_tokens = count;
        for (int i = 0; i < count; ++i) {
            batch.token[i] = tokens[start + std::size_t(i)];
            batch.pos[i] = position + i;
            batch.n_seq_id[i] = 1;
            batch.seq_id[i][0] = 0;
            batch.logits[i] = false;
        }
        if (logitsLast && start + std::size_t(count) == tokens.size()) batch.logits[count - 1] = true;
        if (llama_decode(context, batch) != 0) {
            if (shouldStop(stop)) throw Stopped();
            throw runtimeFailure(QStringLiteral("the model could not read the request."));
        }
        position += count;
    }
}

void LlamaContainer::readImage(llama_context* context, const mtmd_input_chunk* chunk, const QByteArray& key,
    llama_pos& position, const StopSignal* stop)
{
    auto kept = std::find_if(
        images_.begin(), images_.end(), [&key](const KeptImage& image) { return image.key == key; });
    lastTimes_.imageTokens = int(mtmd_input_chunk_get_n_tokens(chunk));
    if (kept == images_.end()) {
        QElapsedTimer encoding;
        encoding.start();
        if (mtmd_encode_chunk(vision_, chunk) != 0) {
            if (shouldStop(stop)) throw Stopped();
            throw runtimeFailure(QStringLiteral("the model could not read the screenshot."));
        }
        const std::size_t size
            = mtmd_input_chunk_get_n_tokens(chunk) * std::size_t(llama_model_n_embd_inp(model_));
        const float* embedding = mtmd_get_output_embd(vision_);
        images_.push_front({ key, std::vector<float>(embedding, embedding + size) });
        lastTimes_.imageSeconds = double(encoding.nsecsElapsed()) / 1e9;
        if (images_.size() > kKeptImages) images_.pop_back();
    } else {
        images_.splice(images_.begin(), images_, kept);
    }
    if (mtmd_helper_decode_image_chunk(vision_, context, chunk, images_.front().embedding.data(), position, 0,
            kBatch, &position, nullptr, nullptr)
        != 0) {
        if (shouldStop(stop)) throw Stopped();
        throw runtimeFailure(QStringLiteral("the model could not read the request."));
    }
}

void LlamaContainer::keepPrefix(llama_context* context, const std::vector<llama_token>& head)
{
    KeptPrefix prefix { head, std::vector<uint8_t>(llama_state_seq_get_size(context, 0)) };
    if (llama_state_seq_get_data(context, prefix.state.data(), prefix.state.size(), 0) != prefix.state.size())
        return;
    prefixes_.push_front(std::move(prefix));
    if (prefixes_.size() > kKeptPrefixes) prefixes_.pop_back();
}

bool LlamaContainer::isKept(const std::vector<llama_token>& head)
{
    const auto kept = std::find_if(prefixes_.begin(), prefixes_.end(),
        [&head](const KeptPrefix& prefix) { return prefix.tokens == head; });
    if (kept == prefixes_.end()) return false;
    prefixes_.splice(prefixes_.begin(), prefixes_, kept);
    return true;
}

void LlamaContainer::prepareContext(llama_context* context, const StopSignal* stop)
{
    // Ends a long prompt between two of its batches when Stop is pressed.
    llama_set_abort_callback(
        context, [](void* data) { return shouldStop(static_cast<const StopSignal*>(data)); },
        const_cast<StopSignal*>(stop));
    const int threads = threadsForIdleProcessors(threads_);
    llama_set_n_threads(context, threads, threads);
    // The screenshot's encoder as well, which was given all of them when the model loaded.
    if (vision_) mtmd_set_n_threads(vision_, threads);
}

llama_pos LlamaContainer::readPrompt(llama_context* context, const Prompt& prompt, const StopSignal* stop)
{
    llama_memory_t memory = llama_get_memory(context);
    llama_pos position = 0;
    llama_memory_clear(memory, true);
    const bool kept = !prompt.head.empty() && isKept(prompt.head);
    if (kept
        && llama_state_seq_set_data(
               context, prefixes_.front().state.data(), prefixes_.front().state.size(), 0)
            == prefixes_.front().state.size()) {
        position = llama_pos(prompt.head.size());
        lastTimes_.promptTokens -= int(prompt.head.size());
    } else {
        if (kept) {
            prefixes_.pop_front();
            llama_memory_clear(memory, true);
        }
        if (!prompt.head.empty()) {
            readTokens(context, prompt.head, position, false, stop);
            keepPrefix(context, prompt.head);
        }
    }

    if (!prompt.chunks) {
        readTokens(context, prompt.tail, position, true, stop);
        return position;
    }
    const std::size_t count = mtmd_input_chunks_size(prompt.chunks.get());
    for (std::size_t i = prompt.firstChunk; i < count; ++i) {
        const mtmd_input_chunk* chunk = mtmd_input_chunks_get(prompt.chunks.get(), i);
        if (mtmd_input_chunk_get_type(chunk) == MTMD_INPUT_CHUNK_TYPE_TEXT) {
            std::size_t size = 0;
            const llama_token* tokens = mtmd_input_chunk_get_tokens_text(chunk, &size);
            readTokens(
                context, std::vector<llama_token>(tokens, tokens + size), position, i + 1 == count, stop);
        } else {
            readImage(context, chunk, prompt.imageKey, position, stop);
        }
    }
    return position;
}

LlamaContainer::Prompt LlamaContainer::promptFor(
    const LocalSessionSettings& settings, const QString& user, const std::optional<QImage>& image) const
{
    std::optional<QImage> picture;
    if (image && vision_) {
        picture = settings.imageSize.isValid()
            ? image->scaled(settings.imageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            : *image;
    }
    if (chatTemplate_.isEmpty()) throw runtimeFailure(QStringLiteral("the model has no chat template."));
    const QString text = picture ? QString::fromUtf8(mtmd_default_marker()) + QLatin1Char('\n') + user : user;
    const std::string rendered
        = applyChatTemplate(chatTemplate_, settings.instructions, text, settings.templateContext, bos_, eos_)
              .toStdString();
    return tokenize(rendered, user.toStdString(), picture);
}

void LlamaContainer::readShared(const LocalSessionSettings& settings, bool withImage, const StopSignal* stop)
{
    if (shouldStop(stop)) return;
    // Only what comes before the user's text is read, so any text and picture will do: the picture
    // at the size requests' screenshots are brought to, in case the model's chat form says it.
    std::optional<QImage> picture;
    if (withImage) {
        picture = QImage(
            settings.imageSize.isValid() ? settings.imageSize : QSize(64, 64), QImage::Format_RGB888);
        picture->fill(Qt::white);
    }
    const Prompt prompt = promptFor(settings, QStringLiteral("Hello"), picture);
    if (prompt.head.empty() || isKept(prompt.head)) return;
    llama_context* context = contextFor(prompt.length + std::max(settings.maxTokens, 1));
    prepareContext(context, stop);
    llama_memory_clear(llama_get_memory(context), true);
    llama_pos position = 0;
    readTokens(context, prompt.head, position, false, stop);
    keepPrefix(context, prompt.head);
}

QString LlamaContainer::generate(const LocalSessionSettings& settings, const QString& user,
    const std::optional<QImage>& image, const StopSignal* stop,
    const std::function<void(const QString&)>& written)
{
    const auto stopped = [stop] { return shouldStop(stop); };
    const Prompt prompt = promptFor(settings, user, image);
    const int maxTokens = std::max(settings.maxTokens, 1);
    llama_context* context = contextFor(prompt.length + maxTokens);
    prepareContext(context, stop);
    QElapsedTimer timer;
    timer.start();
    lastTimes_ = {};
    lastTimes_.promptTokens = prompt.length;
    lastTimes_.threads = llama_n_threads(context);
    llama_pos position = readPrompt(context, prompt, stop);
    lastTimes_.promptSeconds = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();

    std::unique_ptr<llama_sampler, decltype(&llama_sampler_free)> sampler(
        llama_sampler_chain_init(llama_sampler_chain_default_params()), &llama_sampler_free);
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_k(kTopK));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_p(kTopP, 1));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_min_p(kMinP, 1));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_temp(float(settings.temperature)));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_dist(seed_));

    const llama_vocab* vocab = llama_model_get_vocab(model_);
    std::string reply;
    struct OneToken {
        llama_batch batch = llama_batch_init(1, 0, 1);
        ~OneToken() { llama_batch_free(batch); }
    } holder;
    llama_batch& batch = holder.batch;
    for (int generated = 0; generated < maxTokens; ++generated) {
        if (stopped()) throw Stopped();
        const llama_token token = llama_sampler_sample(sampler.get(), context, -1);
        if (llama_vocab_is_eog(vocab, token)) break;
        ++lastTimes_.generatedTokens;
        char piece[256];
        const int length = llama_token_to_piece(vocab, token, piece, sizeof piece, 0, false);
        if (length > 0) reply.append(piece, std::size_t(length));
        if (written) written(QString::fromUtf8(reply));
        if (generated + 1 == maxTokens) break;
        batch.n_tokens = 1;
        batch.token[0] = token;
        batch.pos[0] = position++;
        batch.n_seq_id[0] = 1;
        batch.seq_id[0][0] = 0;
        batch.logits[0] = true;
        if (llama_decode(context, batch) != 0) {
            if (stopped()) throw Stopped();
            throw runtimeFailure(QStringLiteral("the model stopped in the middle of its answer."));
        }
    }
    lastTimes_.generationSeconds = double(timer.nsecsElapsed()) / 1e9;
    return QString::fromUtf8(reply);
}

} // namespace

void finishLocalModelWork()
{
    finishing.store(true, std::memory_order_release);
    runtimeQueue().run([] {}).waitForFinished();
    finishing.store(false, std::memory_order_release);
}

std::optional<LocalModelFiles> findLocalModelFiles(const QString& folder)
{
    QStringList models;
    QStringList projectors;
    for (const QString& name : QDir(folder).entryList({ QStringLiteral("*.gguf") }, QDir::Files)) {
        (isProjectorFile(name) ? projectors : models).append(name);
    }
    if (models.isEmpty()) return std::nullopt;
    LocalModelFiles files;
    files.model = QDir(folder).filePath(pick(models, isFetchedModelFile));
    if (!projectors.isEmpty())
        files.projector = QDir(folder).filePath(pick(projectors, isFetchedProjectorFile));
    return files;
}

int localModelThreads()
{
    return computeThreads();
}

std::shared_ptr<LocalModelContainer> loadLlamaModel(
    const LocalModelFiles& files, int threads, std::optional<quint32> seed)
{
    prepareRuntime();
    const auto failure = [](const QString& file, const QString& what) {
        return PlannerError::unavailable(QStringLiteral("The file ") + QFileInfo(file).fileName() + what);
    };
    for (const QString& file : { files.model, files.projector }) {
        if (!file.isEmpty() && !QFileInfo(file).isFile()) throw failure(file, QStringLiteral(" is missing."));
    }
    llama_model_params parameters = llama_model_default_params();
    parameters.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(QFile::encodeName(files.model).constData(), parameters);
    if (!model) throw failure(files.model, QStringLiteral(" is damaged or not a model Tavelo can run."));

    mtmd_context* vision = nullptr;
    if (!files.projector.isEmpty()) {
        mtmd_context_params visionParameters = mtmd_context_params_default();
        visionParameters.use_gpu = false;
        visionParameters.n_threads = threads;
        visionParameters.print_timings = false;
        visionParameters.warmup = false;
        vision = mtmd_init_from_file(QFile::encodeName(files.projector).constData(), model, visionParameters);
        if (!vision) {
            llama_model_free(model);
            throw failure(files.projector, QStringLiteral(" is damaged or not a vision projector."));
        }
    }
    return std::make_shared<LlamaContainer>(model, vision, threads, seed);
}

QCoro::Task<std::shared_ptr<LocalModelContainer>> loadLlamaModelInBackground(
    LocalModelFiles files, int threads, std::optional<quint32> seed)
{
    auto loading
        = runtimeQueue().run([files, threads, seed] { return loadLlamaModel(files, threads, seed); });
    co_return co_await loading;
}

QString applyChatTemplate(const QString& chatTemplate, const QString& system, const QString& user,
    const QVariantMap& context, const QString& bosToken, const QString& eosToken)
{
    QJsonObject values = QJsonObject::fromVariantMap(context);
    values.insert(QStringLiteral("messages"),
        QJsonArray { QJsonObject { { QStringLiteral("role"), QStringLiteral("system") },
                         { QStringLiteral("content"), system } },
            QJsonObject {
                { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("content"), user } } });
    values.insert(QStringLiteral("add_generation_prompt"), true);
    values.insert(QStringLiteral("bos_token"), bosToken);
    values.insert(QStringLiteral("eos_token"), eosToken);
    try {
        const std::string source = chatTemplate.toStdString();
        jinja::lexer lexer;
        const jinja::lexer_result tokens = lexer.tokenize(source);
        const jinja::program program = jinja::parse_from_tokens(tokens);
        jinja::context environment(tokens.source);
        jinja::global_from_json(environment,
            common_json::parse(QJsonDocument(values).toJson(QJsonDocument::Compact).toStdString()), true);
        jinja::runtime runtime(environment);
        const jinja::value result = runtime.execute(program);
        return QString::fromStdString(jinja::runtime::gather_string_parts(result)->as_string().str());
    } catch (const std::exception& error) {
        throw runtimeFailure(QStringLiteral("its chat template failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace tavelo
