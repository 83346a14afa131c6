#include "voice/KokoroNetwork.h"

#include "core/ComputeThreads.h"
#include "media/GgmlBackends.h"
#include "voice/KokoroOps.h"
#include "voice/KokoroWeights.h"

#include <ggml-alloc.h>
#include <ggml-backend.h>
#include <ggml.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>
#include <stdexcept>

namespace tavelo {

namespace {

constexpr int kGraphNodes = 16384;
constexpr float kBertNormEpsilon = 1e-12f;
constexpr float kNormEpsilon = 1e-5f;
// Floats in the widest vector of ggml's tiled matrix kernels (AVX-512).
constexpr int64_t kDepthMultiple = 16;
// Rows of a block of theirs.
constexpr int64_t kRowMultiple = 16;

int64_t roundUp(int64_t value, int64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// One graph's tensors: made, computed and freed within one synthesis step, in memory that the
// network keeps.
class Graph {
public:
    // `allocator` places the tensors; it keeps its memory from one graph to the next, so that a
    // line as long as an earlier one needs no fresh pages.
    Graph(const KokoroWeights& weights, ggml_backend_t backend, ggml_gallocr_t allocator)
        : w_(weights)
        , backend_(backend)
        , allocator_(allocator)
    {
        const ggml_init_params parameters { ggml_tensor_overhead() * kGraphNodes
                + ggml_graph_overhead_custom(kGraphNodes, false),
            nullptr, true };
        ctx_ = ggml_init(parameters);
        if (!ctx_) throw std::runtime_error("ggml could not make a context for the Kokoro graph.");
        graph_ = ggml_new_graph_custom(ctx_, kGraphNodes, false);
    }
    ~Graph() { ggml_free(ctx_); }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    ggml_context* ctx() const { return ctx_; }

    ggml_tensor* input(ggml_type type, int64_t ne0, int64_t ne1 = 1)
    {
        ggml_tensor* tensor = ggml_new_tensor_2d(ctx_, type, ne0, ne1);
        ggml_set_input(tensor);
        return tensor;
    }

    void output(ggml_tensor* tensor)
    {
        ggml_set_output(tensor);
        ggml_build_forward_expand(graph_, tensor);
    }

    void allocate()
    {
        if (!ggml_gallocr_alloc_graph(allocator_, graph_)) {
            throw std::runtime_error("There is not enough memory to synthesise this Kokoro utterance.");
        }
    }

    void compute()
    {
        if (ggml_backend_graph_compute(backend_, graph_) != GGML_STATUS_SUCCESS) {
            throw std::runtime_error("ggml failed to compute the Kokoro graph.");
        }
    }

    // ---- building blocks; "tc" tensors are (time, channels), "ct" ones (channels, time) ----

    ggml_tensor* transpose(ggml_tensor* x) { return ggml_cont(ctx_, ggml_transpose(ctx_, x)); }

    ggml_tensor* linear(ggml_tensor* x, const std::string& name, bool bias = true)
    {
        ggml_tensor* y = ggml_mul_mat(ctx_, w_[name + ".weight"], x);
        return bias ? ggml_add(ctx_, y, w_[name + ".bias"]) : y;
    }

    ggml_tensor* layerNorm(ggml_tensor* x, ggml_tensor* weight, ggml_tensor* bias, float epsilon)
    {
        return ggml_add(ctx_, ggml_mul(ctx_, ggml_norm(ctx_, x, epsilon), weight), bias);
    }

    ggml_tensor* conv(
        ggml_tensor* x, const std::string& name, int stride, int padding, int dilation, bool bias = true)
    {
        ggml_tensor* kernel = w_[name + ".weight"]; // (kernel, in, out)
        const int64_t taps = kernel->ne[0];
        const int64_t outputs = kernel->ne[2];
        const int64_t steps = (x->ne[0] + 2 * padding - dilation * (taps - 1) - 1) / stride + 1;
        // ggml's tiled matrix kernels take only products whose depth is a whole number of vectors
        // and whose rows come in blocks; zeros make both and add nothing.
        const int64_t depth = roundUp(taps * kernel->ne[1], kDepthMultiple);
        const int64_t rows = roundUp(steps, kRowMultiple);
        const KokoroConvolution& shape
            = convolutions_.emplace_back(KokoroConvolution { taps, stride, padding, dilation, steps });
        ggml_tensor* columns = kokoroConvolutionColumns(ctx_, x, &shape, depth, rows);
        ggml_tensor* filters = ggml_reshape_2d(ctx_, kernel, taps * kernel->ne[1], outputs);
        if (filters->ne[0] != depth) filters = ggml_pad(ctx_, filters, int(depth - filters->ne[0]), 0, 0, 0);
        ggml_tensor* y = ggml_mul_mat(ctx_, columns, filters); // (rows, out)
        if (rows != steps) y = ggml_view_2d(ctx_, y, steps, outputs, y->nb[1], 0);
        if (!bias) return rows == steps ? y : ggml_cont(ctx_, y);
        return ggml_add(ctx_, y, ggml_reshape_2d(ctx_, w_[name + ".bias"], 1, outputs));
    }

    // A transposed convolution whose kernel is a whole number of strides long, as matrix products
    // (ggml's own transposed convolution is many times slower): each stride-long group of taps
    // gives every input step a block of `stride` outputs, and group g's blocks land g blocks later.
    ggml_tensor* convTranspose(ggml_tensor* x, const std::string& name, int stride, int padding)
    {
        ggml_tensor* kernel = w_[name + ".weight"]; // (kernel, out, in)
        const int64_t taps = kernel->ne[0];
        const int64_t outputs = kernel->ne[1];
        const int64_t inputs = kernel->ne[2];
        const int64_t steps = x->ne[0];
        if (taps % stride != 0)
            throw std::logic_error("A transposed convolution's kernel is not a whole number of strides.");
        const int64_t groups = taps / stride;
        ggml_tensor* columns = transpose(x); // (in, steps)
        ggml_tensor* full = nullptr;
        for (int64_t group = 0; group < groups; ++group) {
            ggml_tensor* part = ggml_view_3d(ctx_, kernel, stride, outputs, inputs, kernel->nb[1],
                kernel->nb[2], size_t(group * stride) * sizeof(float));
            ggml_tensor* filters = ggml_reshape_2d(
                ctx_, ggml_cont(ctx_, ggml_permute(ctx_, part, 1, 2, 0, 3)), inputs, stride * outputs);
            ggml_tensor* blocks = ggml_mul_mat(ctx_, filters, columns); // (stride · out, steps)
            blocks = ggml_cont(
                ctx_, ggml_permute(ctx_, ggml_reshape_3d(ctx_, blocks, stride, outputs, steps), 0, 2, 1, 3));
            blocks = ggml_pad_ext(ctx_, ggml_reshape_2d(ctx_, blocks, stride * steps, outputs),
                int(group * stride), int((groups - 1 - group) * stride), 0, 0, 0, 0, 0, 0);
            full = full ? ggml_add(ctx_, full, blocks) : blocks;
        }
        const int64_t length = (steps - 1) * stride + taps - 2 * padding;
        ggml_tensor* cropped = ggml_cont(
            ctx_, ggml_view_2d(ctx_, full, length, outputs, full->nb[1], size_t(padding) * sizeof(float)));
        return ggml_add(ctx_, cropped, ggml_reshape_2d(ctx_, w_[name + ".bias"], 1, outputs));
    }

    // The style's scale (1 + γ) and shift β for `channels` channels, as (1, channels) rows for
    // tc tensors or (channels) columns for ct ones.
    std::pair<ggml_tensor*, ggml_tensor*> styleAffine(const std::string& name, ggml_tensor* style, bool rows)
    {
        ggml_tensor* h = linear(style, name);
        const int64_t channels = h->ne[0] / 2;
        ggml_tensor* gamma = rows ? ggml_view_2d(ctx_, h, 1, channels, sizeof(float), 0)
                                  : ggml_view_1d(ctx_, h, channels, 0);
        ggml_tensor* beta = rows
            ? ggml_view_2d(ctx_, h, 1, channels, sizeof(float), size_t(channels) * sizeof(float))
            : ggml_view_1d(ctx_, h, channels, size_t(channels) * sizeof(float));
        return { ggml_scale_bias(ctx_, gamma, 1.0f, 1.0f), beta };
    }

    // Instance norm per channel over time (tc), scaled and shifted by the style.
    ggml_tensor* adain(ggml_tensor* x, const std::string& name, ggml_tensor* style)
    {
        const auto [scale, shift] = styleAffine(name + ".fc", style, true);
        return ggml_add(ctx_, ggml_mul(ctx_, ggml_norm(ctx_, x, kNormEpsilon), scale), shift);
    }

    // Layer norm over channels (ct), scaled and shifted by the style.
    ggml_tensor* adaLayerNorm(ggml_tensor* x, const std::string& name, ggml_tensor* style)
    {
        const auto [scale, shift] = styleAffine(name + ".fc", style, false);
        return ggml_add(ctx_, ggml_mul(ctx_, ggml_norm(ctx_, x, kNormEpsilon), scale), shift);
    }

    ggml_tensor* lstm(ggml_tensor* x, const std::string& name)
    {
        const KokoroLstm& lstm = w_.lstm(name);
        ggml_tensor* projections[2];
        for (int direction = 0; direction < 2; ++direction) {
            projections[direction]
                = ggml_add(ctx_, ggml_mul_mat(ctx_, lstm.inputWeights[direction], x), lstm.bias[direction]);
        }
        return kokoroLstmRecurrence(
            ctx_, projections[0], projections[1], lstm.recurrentWeights[0], lstm.recurrentWeights[1]);
    }

    // Nearest-neighbour doubling in time (tc).
    ggml_tensor* doubleTime(ggml_tensor* x)
    {
        ggml_tensor* column = ggml_reshape_3d(ctx_, x, 1, x->ne[0], x->ne[1]);
        return ggml_reshape_2d(
            ctx_, ggml_repeat_4d(ctx_, column, 2, x->ne[0], x->ne[1], 1), 2 * x->ne[0], x->ne[1]);
    }

    // The depthwise transposed convolution (kernel 3, stride 2, padding 1, output padding 1) that
    // doubles an upsampling block's time: even outputs take the middle tap of their input, odd
    // ones the last tap of theirs and the first of the next.
    ggml_tensor* pool(ggml_tensor* x, const std::string& name)
    {
        const int64_t steps = x->ne[0];
        const int64_t channels = x->ne[1];
        ggml_tensor* bias = w_[name + ".pool.bias"];
        ggml_tensor* next
            = ggml_cont(ctx_, ggml_view_2d(ctx_, x, steps - 1, channels, x->nb[1], sizeof(float)));
        next = ggml_pad_ext(ctx_, next, 0, 1, 0, 0, 0, 0, 0, 0);
        ggml_tensor* even = ggml_add(ctx_, ggml_mul(ctx_, x, w_[name + ".pool.w1"]), bias);
        ggml_tensor* odd = ggml_add(ctx_,
            ggml_add(
                ctx_, ggml_mul(ctx_, x, w_[name + ".pool.w2"]), ggml_mul(ctx_, next, w_[name + ".pool.w0"])),
            bias);
        ggml_tensor* pairs = ggml_concat(ctx_, ggml_reshape_3d(ctx_, even, 1, steps, channels),
            ggml_reshape_3d(ctx_, odd, 1, steps, channels), 0);
        return ggml_reshape_2d(ctx_, pairs, 2 * steps, channels);
    }

    ggml_tensor* adainResBlock(ggml_tensor* x, const std::string& name, ggml_tensor* style, bool upsample)
    {
        ggml_tensor* r = ggml_leaky_relu(ctx_, adain(x, name + ".norm1", style), 0.2f, false);
        if (upsample) r = pool(r, name);
        r = conv(r, name + ".conv1", 1, 1, 1);
        r = ggml_leaky_relu(ctx_, adain(r, name + ".norm2", style), 0.2f, false);
        r = conv(r, name + ".conv2", 1, 1, 1);
        ggml_tensor* shortcut = upsample ? doubleTime(x) : x;
        if (x->ne[1] != r->ne[1]) shortcut = conv(shortcut, name + ".conv1x1", 1, 0, 1, false);
        return ggml_scale(ctx_, ggml_add(ctx_, r, shortcut), float(1.0 / std::sqrt(2.0)));
    }

    // adain() and then the snake activation, as one operation.
    ggml_tensor* styledSnake(
        ggml_tensor* x, const std::string& name, ggml_tensor* style, const std::string& alpha)
    {
        return kokoroStyledSnake(ctx_, x, linear(style, name + ".fc"), w_[alpha], w_[alpha + ".inverse"]);
    }

    ggml_tensor* resBlock(ggml_tensor* x, const std::string& name, ggml_tensor* style, int kernel)
    {
        for (int j = 0; j < 3; ++j) {
            const std::string index = '.' + std::to_string(j);
            const int dilation = KokoroShape::kDilations[size_t(j)];
            ggml_tensor* t = styledSnake(x, name + ".adain1" + index, style, name + ".alpha1" + index);
            t = conv(t, name + ".convs1" + index, 1, (kernel * dilation - dilation) / 2, dilation);
            t = styledSnake(t, name + ".adain2" + index, style, name + ".alpha2" + index);
            t = conv(t, name + ".convs2" + index, 1, (kernel - 1) / 2, 1);
            x = ggml_add(ctx_, t, x);
        }
        return x;
    }

    ggml_tensor* albertLayer(ggml_tensor* x)
    {
        const std::string layer = "bert.encoder.albert_layer_groups.0.albert_layers.0.";
        const int64_t width = x->ne[0];
        const int64_t steps = x->ne[1];
        const int64_t headSize = KokoroShape::kBertHeadSize;
        const int64_t heads = width / headSize;
        auto split = [&](const std::string& part) {
            return ggml_reshape_3d(ctx_, linear(x, layer + part), headSize, heads, steps);
        };
        ggml_tensor* q
            = ggml_cont(ctx_, ggml_permute(ctx_, split("attention.query"), 0, 2, 1, 3)); // (d, t, h)
        ggml_tensor* k = ggml_cont(ctx_, ggml_permute(ctx_, split("attention.key"), 0, 2, 1, 3));
        ggml_tensor* v
            = ggml_cont(ctx_, ggml_permute(ctx_, split("attention.value"), 1, 2, 0, 3)); // (t, d, h)
        ggml_tensor* scores = ggml_mul_mat(ctx_, k, q); // (t_k, t_q, h)
        ggml_tensor* weights
            = ggml_soft_max_ext(ctx_, scores, nullptr, float(1.0 / std::sqrt(double(headSize))), 0.0f);
        ggml_tensor* context = ggml_mul_mat(ctx_, v, weights); // (d, t_q, h)
        context
            = ggml_reshape_2d(ctx_, ggml_cont(ctx_, ggml_permute(ctx_, context, 0, 2, 1, 3)), width, steps);
        ggml_tensor* attended = layerNorm(ggml_add(ctx_, linear(context, layer + "attention.dense"), x),
            w_[layer + "attention.LayerNorm.weight"], w_[layer + "attention.LayerNorm.bias"],
            kBertNormEpsilon);
        ggml_tensor* fed = linear(ggml_gelu(ctx_, linear(attended, layer + "ffn")), layer + "ffn_output");
        return layerNorm(ggml_add(ctx_, fed, attended), w_[layer + "full_layer_layer_norm.weight"],
            w_[layer + "full_layer_layer_norm.bias"], kBertNormEpsilon);
    }

private:
    const KokoroWeights& w_;
    ggml_backend_t backend_;
    ggml_context* ctx_ = nullptr;
    ggml_cgraph* graph_ = nullptr;
    ggml_gallocr_t allocator_;
    std::deque<KokoroConvolution> convolutions_; // read while the graph computes
};

} // namespace

struct KokoroNetwork::Impl {
    ggml_backend_t backend = nullptr;
    std::unique_ptr<KokoroWeights> weights;
    KokoroSourceParameters source;
    ggml_gallocr_t prosodyMemory = nullptr;
    ggml_gallocr_t decodeMemory = nullptr;
    ggml_backend_set_n_threads_t setThreads = nullptr;
    int threads = 1; // at most
    ThreadUse threadUse = ThreadUse::UpToIdle;

    ~Impl()
    {
        if (prosodyMemory) ggml_gallocr_free(prosodyMemory);
        if (decodeMemory) ggml_gallocr_free(decodeMemory);
        weights.reset();
        if (backend) ggml_backend_free(backend);
    }

    struct Prosody {
        std::vector<float> durations; // unrounded, per token
        std::vector<float> features; // (hidden + style, tokens)
        std::vector<float> text; // (hidden, tokens)
    };

    Prosody prosody(const std::vector<int>& tokens, std::span<const float> style);
    std::vector<float> decode(
        const Prosody& prosody, const std::vector<int>& frameTokens, std::span<const float> style);
};

KokoroNetwork::Impl::Prosody KokoroNetwork::Impl::prosody(
    const std::vector<int>& tokens, std::span<const float> style)
{
    const KokoroShape& s = weights->shape();
    const auto count = int64_t(tokens.size());
    Graph g(*weights, backend, prosodyMemory);
    ggml_context* ctx = g.ctx();
    ggml_tensor* ids = g.input(GGML_TYPE_I32, count);
    ggml_tensor* positions = g.input(GGML_TYPE_I32, count);
    ggml_tensor* styleRow = g.input(GGML_TYPE_F32, 2 * s.style);
    ggml_tensor* predictorStyle = ggml_view_1d(ctx, styleRow, s.style, size_t(s.style) * sizeof(float));

    const KokoroWeights& w = *weights;
    ggml_tensor* x = ggml_add(ctx,
        ggml_add(ctx, ggml_get_rows(ctx, w["bert.embeddings.word_embeddings.weight"], ids),
            ggml_get_rows(ctx, w["bert.embeddings.position_embeddings.weight"], positions)),
        w["bert.embeddings.token_type_embeddings.weight"]);
    x = g.layerNorm(
        x, w["bert.embeddings.LayerNorm.weight"], w["bert.embeddings.LayerNorm.bias"], kBertNormEpsilon);
    x = g.linear(x, "bert.encoder.embedding_hidden_mapping_in");
    for (int layer = 0; layer < KokoroShape::kBertLayers; ++layer)
        x = g.albertLayer(x);
    x = g.linear(x, "bert_encoder");

    ggml_tensor* styleColumns
        = ggml_repeat_4d(ctx, ggml_reshape_2d(ctx, predictorStyle, s.style, 1), s.style, count, 1, 1);
    x = ggml_concat(ctx, x, styleColumns, 0);
    for (int layer = 0; layer < KokoroShape::kLayers; ++layer) {
        x = g.lstm(x, "predictor.text_encoder.lstms." + std::to_string(2 * layer));
        x = g.adaLayerNorm(
            x, "predictor.text_encoder.lstms." + std::to_string(2 * layer + 1), predictorStyle);
        x = ggml_concat(ctx, x, styleColumns, 0);
    }
    ggml_tensor* features = x;
    ggml_tensor* durations = ggml_sum_rows(ctx,
        ggml_sigmoid(
            ctx, g.linear(g.lstm(features, "predictor.lstm"), "predictor.duration_proj.linear_layer")));

    ggml_tensor* t = g.transpose(ggml_get_rows(ctx, w["text_encoder.embedding.weight"], ids));
    for (int layer = 0; layer < KokoroShape::kLayers; ++layer) {
        const std::string base = "text_encoder.cnn." + std::to_string(layer);
        t = g.transpose(g.conv(t, base + ".0", 1, s.textKernel / 2, 1));
        t = ggml_leaky_relu(
            ctx, g.layerNorm(t, w[base + ".1.gamma"], w[base + ".1.beta"], kNormEpsilon), 0.2f, false);
        t = g.transpose(t);
    }
    ggml_tensor* text = g.lstm(g.transpose(t), "text_encoder.lstm");

    g.output(features);
    g.output(durations);
    g.output(text);
    g.allocate();
    std::vector<int> counting(tokens.size());
    std::iota(counting.begin(), counting.end(), 0);
    ggml_backend_tensor_set(ids, tokens.data(), 0, tokens.size() * sizeof(int));
    ggml_backend_tensor_set(positions, counting.data(), 0, counting.size() * sizeof(int));
    ggml_backend_tensor_set(styleRow, style.data(), 0, style.size() * sizeof(float));
    g.compute();

    Prosody result;
    result.durations.resize(size_t(count));
    result.features.resize(size_t(ggml_nelements(features)));
    result.text.resize(size_t(ggml_nelements(text)));
    ggml_backend_tensor_get(durations, result.durations.data(), 0, ggml_nbytes(durations));
    ggml_backend_tensor_get(features, result.features.data(), 0, ggml_nbytes(features));
    ggml_backend_tensor_get(text, result.text.data(), 0, ggml_nbytes(text));
    return result;
}

std::vector<float> KokoroNetwork::Impl::decode(
    const Prosody& prosody, const std::vector<int>& frameTokens, std::span<const float> style)
{
    const KokoroShape& s = weights->shape();
    const auto tokens = int64_t(prosody.durations.size());
    const auto frames = int64_t(frameTokens.size());
    Graph g(*weights, backend, decodeMemory);
    ggml_context* ctx = g.ctx();
    ggml_tensor* featuresIn = g.input(GGML_TYPE_F32, s.hidden + s.style, tokens);
    ggml_tensor* textIn = g.input(GGML_TYPE_F32, s.hidden, tokens);
    ggml_tensor* alignment = g.input(GGML_TYPE_I32, frames);
    ggml_tensor* styleRow = g.input(GGML_TYPE_F32, 2 * s.style);
    ggml_tensor* decoderStyle = ggml_view_1d(ctx, styleRow, s.style, 0);
    ggml_tensor* predictorStyle = ggml_view_1d(ctx, styleRow, s.style, size_t(s.style) * sizeof(float));

    // Each frame repeats its token's features: the alignment as a row lookup.
    ggml_tensor* shared = g.transpose(g.lstm(ggml_get_rows(ctx, featuresIn, alignment), "predictor.shared"));
    ggml_tensor* curves[2];
    for (int branch = 0; branch < 2; ++branch) {
        const std::string base = branch == 0 ? "predictor.F0" : "predictor.N";
        ggml_tensor* c = shared;
        for (int block = 0; block < 3; ++block) {
            c = g.adainResBlock(c, base + '.' + std::to_string(block), predictorStyle, block == 1);
        }
        curves[branch] = g.conv(c, base + "_proj", 1, 0, 1); // (2·frames, 1)
    }
    ggml_tensor* asr = g.transpose(ggml_get_rows(ctx, textIn, alignment)); // (frames, hidden)
    ggml_tensor* f0 = g.conv(curves[0], "decoder.F0_conv", 2, 1, 1);
    ggml_tensor* energy = g.conv(curves[1], "decoder.N_conv", 2, 1, 1);
    ggml_tensor* x = g.adainResBlock(
        ggml_concat(ctx, ggml_concat(ctx, asr, f0, 1), energy, 1), "decoder.encode", decoderStyle, false);
    ggml_tensor* residual = g.conv(asr, "decoder.asr_res.0", 1, 0, 1);
    for (int block = 0; block < KokoroShape::kDecodeBlocks; ++block) {
        x = ggml_concat(ctx, ggml_concat(ctx, ggml_concat(ctx, x, residual, 1), f0, 1), energy, 1);
        x = g.adainResBlock(x, "decoder.decode." + std::to_string(block), decoderStyle,
            block == KokoroShape::kDecodeBlocks - 1);
    }

    const std::string generator = "decoder.generator.";
    ggml_tensor* harmonics
        = kokoroHarmonicSource(ctx, ggml_reshape_1d(ctx, curves[0], curves[0]->ne[0]), &source);
    for (int i = 0; i < 2; ++i) {
        const std::string index = std::to_string(i);
        x = ggml_leaky_relu(ctx, x, 0.1f, false);
        ggml_tensor* noise = i == 0 ? g.conv(harmonics, generator + "noise_convs.0", s.upsampleRate(1),
                                 (s.upsampleRate(1) + 1) / 2, 1)
                                    : g.conv(harmonics, generator + "noise_convs.1", 1, 0, 1);
        noise = g.resBlock(
            noise, generator + "noise_res." + index, decoderStyle, s.noiseResblockKernels[size_t(i)]);
        const int rate = s.upsampleRate(i);
        x = g.convTranspose(x, generator + "ups." + index, rate, (s.upsampleKernels[size_t(i)] - rate) / 2);
        if (i == 1) x = ggml_pad_reflect_1d(ctx, x, 1, 0);
        x = ggml_add(ctx, x, noise);
        ggml_tensor* sum = nullptr;
        for (int j = 0; j < 3; ++j) {
            ggml_tensor* branch = g.resBlock(x, generator + "resblocks." + std::to_string(3 * i + j),
                decoderStyle, s.resblockKernels[size_t(j)]);
            sum = sum ? ggml_add(ctx, sum, branch) : branch;
        }
        x = ggml_scale(ctx, sum, 1.0f / 3.0f);
    }
    x = g.conv(ggml_leaky_relu(ctx, x, 0.01f, false), generator + "conv_post", 1, 3, 1);
    ggml_tensor* samples = kokoroInverseStft(ctx, x, &source);

    g.output(samples);
    g.allocate();
    ggml_backend_tensor_set(featuresIn, prosody.features.data(), 0, prosody.features.size() * sizeof(float));
    ggml_backend_tensor_set(textIn, prosody.text.data(), 0, prosody.text.size() * sizeof(float));
    ggml_backend_tensor_set(alignment, frameTokens.data(), 0, frameTokens.size() * sizeof(int));
    ggml_backend_tensor_set(styleRow, style.data(), 0, style.size() * sizeof(float));
    g.compute();
    std::vector<float> result(size_t(ggml_nelements(samples)));
    ggml_backend_tensor_get(samples, result.data(), 0, ggml_nbytes(samples));
    return result;
}

KokoroNetwork::KokoroNetwork(const QString& weightsPath, int threads, ThreadUse use)
    : impl_(std::make_unique<Impl>())
{
    loadGgmlBackends();
    impl_->backend = ggml_backend_init_by_type(GGML_BACKEND_DEVICE_TYPE_CPU, nullptr);
    if (!impl_->backend) throw std::runtime_error("ggml has no CPU backend for the Kokoro network.");
    ggml_backend_dev_t device = ggml_backend_get_device(impl_->backend);
    ggml_backend_reg_t registry = device ? ggml_backend_dev_backend_reg(device) : nullptr;
    impl_->setThreads = registry ? reinterpret_cast<ggml_backend_set_n_threads_t>(
                            ggml_backend_reg_get_proc_address(registry, "ggml_backend_set_n_threads"))
                                 : nullptr;
    impl_->threads = std::max(1, threads);
    impl_->threadUse = use;

    impl_->weights = std::make_unique<KokoroWeights>(weightsPath, impl_->backend);
    impl_->prosodyMemory = ggml_gallocr_new(ggml_backend_get_default_buffer_type(impl_->backend));
    impl_->decodeMemory = ggml_gallocr_new(ggml_backend_get_default_buffer_type(impl_->backend));
    if (!impl_->prosodyMemory || !impl_->decodeMemory)
        throw std::runtime_error("ggml could not make the Kokoro network's memory.");
    const KokoroShape& s = impl_->weights->shape();
    impl_->source.samplesPerStep = s.samplesPerFrame() / 2;
    impl_->source.harmonics = s.harmonics;
    impl_->source.fftSize = s.fftSize;
    impl_->source.hop = KokoroShape::kHop;
    impl_->source.mix = impl_->weights->sourceMix();
}

KokoroNetwork::~KokoroNetwork() = default;

KokoroNetwork::Speech KokoroNetwork::synthesize(
    std::span<const int> phonemeIds, std::span<const float> style, float speed)
{
    if (phonemeIds.empty()) throw std::invalid_argument("There are no phonemes to speak.");
    if (phonemeIds.size() > size_t(kMaxPhonemeTokens)) {
        throw std::invalid_argument("The text has " + std::to_string(phonemeIds.size())
            + " phoneme tokens; Kokoro takes at most " + std::to_string(kMaxPhonemeTokens) + ".");
    }
    if (style.size() != size_t(kStyleSize)) {
        throw std::invalid_argument("A Kokoro style row has " + std::to_string(kStyleSize) + " values.");
    }
    if (!(speed > 0.0f) || !std::isfinite(speed))
        throw std::invalid_argument("The speaking speed must be positive.");
    const KokoroShape& shape = impl_->weights->shape();
    std::vector<int> tokens;
    tokens.reserve(phonemeIds.size() + 2);
    tokens.push_back(0);
    for (int id : phonemeIds) {
        if (id < 0 || id >= shape.tokens) {
            throw std::invalid_argument(
                "The phoneme id " + std::to_string(id) + " is not in Kokoro's vocabulary.");
        }
        tokens.push_back(id);
    }
    tokens.push_back(0);

    Speech speech;
    speech.threads
        = impl_->threadUse == ThreadUse::Fixed ? impl_->threads : threadsForIdleProcessors(impl_->threads);
    if (impl_->setThreads) impl_->setThreads(impl_->backend, speech.threads);
    const Impl::Prosody prosody = impl_->prosody(tokens, style);
    std::vector<int> frameTokens;
    for (size_t token = 0; token < prosody.durations.size(); ++token) {
        // Rounded half to even, as the network was trained with.
        const int frames = std::max(1, int(std::nearbyint(prosody.durations[token] / speed)));
        speech.durations.push_back(frames);
        frameTokens.insert(frameTokens.end(), size_t(frames), int(token));
    }
    speech.samples = impl_->decode(prosody, frameTokens, style);
    return speech;
}

} // namespace tavelo
