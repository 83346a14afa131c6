// The local model's Q6_K weight products on each of ggml's CPU backends that this processor runs:
// with the weights repacked for the backend's matrix kernels (its "CPU_REPACK" buffer type, which
// the backends for AVX2 and above take Q6_K weights in) and with the weights as stored, against the
// product of the dequantized weights.
#include "media/GgmlBackends.h"

#include <ggml-alloc.h>
#include <ggml-backend.h>
#include <ggml.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tavelo::test {
namespace {

// A Q6_K block: 256 weights as ql[128] (low 4 bits), qh[64] (high 2 bits), 16 signed 8-bit scales
// (one per 16 weights) and the block's fp16 scale d.
constexpr int64_t kBlock = 256;
constexpr size_t kBlockBytes = 210;
constexpr size_t kScalesAt = 192;
constexpr size_t kScaleAt = 208;

enum class Quants {
    Random, // every bit pattern of quants and scales (-128 included)
    Highest, // every quant 31 and scale -128, against activations of 127: the largest sums
    Lowest, // every quant -32 and scale -128
};

std::vector<uint8_t> q6kWeights(int64_t rows, int64_t k, Quants quants, std::mt19937& random)
{
    std::vector<uint8_t> data(size_t(rows * (k / kBlock)) * kBlockBytes);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    for (size_t at = 0; at < data.size(); at += kBlockBytes) {
        uint8_t* block = data.data() + at;
        for (size_t i = 0; i < kScaleAt; ++i) {
            if (quants == Quants::Random)
                block[i] = uint8_t(byte(random));
            else if (i >= kScalesAt)
                block[i] = 0x80;
            else
                block[i] = quants == Quants::Highest ? 0xff : 0x00;
        }
        const float d = (quants == Quants::Random ? scale(random) : 1.0f) / 1024;
        const ggml_fp16_t half = ggml_fp32_to_fp16(d);
        std::memcpy(block + kScaleAt, &half, sizeof(half));
    }
    return data;
}

enum class Activations {
    // Multiples of 1/64 up to 127/64, each block of 256 with one of 127/64: Q8_K holds them
    // exactly, so that the products differ from the reference by float rounding only.
    OnQ8KGrid,
    // Any values: Q8_K's rounding moves each by up to half its block's step (largest / 127).
    Arbitrary,
};

std::vector<float> activations(int64_t rows, int64_t k, Quants quants, Activations kind, std::mt19937& random)
{
    std::vector<float> values(size_t(rows * k));
    if (kind == Activations::Arbitrary) {
        std::normal_distribution<float> normal(0.0f, 1.0f);
        for (float& value : values)
            value = normal(random);
        return values;
    }
    if (quants != Quants::Random) {
        std::fill(values.begin(), values.end(), 127.0f / 64);
        return values;
    }
    std::uniform_int_distribution<int> level(-127, 127);
    std::uniform_int_distribution<size_t> place(0, size_t(kBlock) - 1);
    std::bernoulli_distribution negative;
    for (float& value : values)
        value = float(level(random)) / 64;
    for (size_t i = 0; i < values.size(); i += size_t(kBlock))
        values[i + place(random)] = negative(random) ? -127.0f / 64 : 127.0f / 64;
    return values;
}

struct Backend {
    ggml_backend_dev_t device = nullptr;
    ggml_backend_buffer_type_t repack = nullptr; // null where the backend has no such buffer type
    bool avx2 = false;
};

// Each variant is loaded once per process; null where this processor cannot run it.
const Backend* variant(const std::string& name)
{
    static std::map<std::string, Backend> loaded;
    if (const auto found = loaded.find(name); found != loaded.end())
        return found->second.device ? &found->second : nullptr;
    Backend& backend = loaded[name];
    ggml_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    const std::string path = ggmlBackendFolder() + "/libggml-cpu-" + name + ".so";
    ggml_backend_reg_t registry = ggml_backend_load(path.c_str());
    if (registry == nullptr) return nullptr;
    backend.device = ggml_backend_reg_dev_get(registry, 0);
    auto features = reinterpret_cast<ggml_backend_get_features_t>(
        ggml_backend_reg_get_proc_address(registry, "ggml_backend_get_features"));
    for (const ggml_backend_feature* f = features(registry); f->name != nullptr; ++f)
        backend.avx2 = backend.avx2 || (std::string(f->name) == "AVX2" && std::string(f->value) == "1");
    auto extraTypes = reinterpret_cast<ggml_backend_dev_get_extra_bufts_t>(
        ggml_backend_reg_get_proc_address(registry, "ggml_backend_dev_get_extra_bufts"));
    for (ggml_backend_buffer_type_t* type = extraTypes(backend.device); *type != nullptr; ++type) {
        if (std::string(ggml_backend_buft_name(*type)) == "CPU_REPACK") backend.repack = *type;
    }
    return &backend;
}

struct Product {
    bool repacked = false; // whether the backend takes the product with the weights in `weightType`
    std::vector<float> values; // rows of the product, one per activation row
};

// weights: `rows` rows of k; x: activation rows of k. The weights go into a buffer of `weightType`.
Product multiply(const Backend& backend, ggml_backend_buffer_type_t weightType,
    const std::vector<uint8_t>& weights, int64_t rows, const std::vector<float>& x, int64_t k, int threads)
{
    const int64_t xRows = int64_t(x.size()) / k;
    const ggml_init_params init { 8 * ggml_tensor_overhead() + ggml_graph_overhead(), nullptr, true };
    ggml_context* weightContext = ggml_init(init);
    ggml_context* context = ggml_init(init);
    ggml_tensor* w = ggml_new_tensor_2d(weightContext, GGML_TYPE_Q6_K, k, rows);
    ggml_tensor* a = ggml_new_tensor_2d(context, GGML_TYPE_F32, k, xRows);
    ggml_tensor* product = ggml_mul_mat(context, w, a);
    ggml_backend_buffer_t weightBuffer = ggml_backend_alloc_ctx_tensors_from_buft(weightContext, weightType);
    Product result;
    // Where the backend has no kernels for the weights in this buffer, they are never written into
    // it: it would have nothing to rearrange them with.
    result.repacked = ggml_backend_dev_supports_op(backend.device, product);
    if (result.repacked || weightType == ggml_backend_dev_buffer_type(backend.device)) {
        ggml_backend_buffer_t buffer
            = ggml_backend_alloc_ctx_tensors_from_buft(context, ggml_backend_dev_buffer_type(backend.device));
        ggml_backend_tensor_set(w, weights.data(), 0, weights.size());
        ggml_backend_tensor_set(a, x.data(), 0, x.size() * sizeof(float));
        ggml_cgraph* graph = ggml_new_graph(context);
        ggml_build_forward_expand(graph, product);
        ggml_backend_t cpu = ggml_backend_dev_init(backend.device, nullptr);
        auto setThreads = reinterpret_cast<ggml_backend_set_n_threads_t>(ggml_backend_reg_get_proc_address(
            ggml_backend_dev_backend_reg(backend.device), "ggml_backend_set_n_threads"));
        setThreads(cpu, threads);
        EXPECT_EQ(ggml_backend_graph_compute(cpu, graph), GGML_STATUS_SUCCESS);
        result.values.resize(size_t(ggml_nelements(product)));
        ggml_backend_tensor_get(product, result.values.data(), 0, ggml_nbytes(product));
        ggml_backend_free(cpu);
        ggml_backend_buffer_free(buffer);
    }
    ggml_backend_buffer_free(weightBuffer);
    ggml_free(context);
    ggml_free(weightContext);
    return result;
}

// Every value of `product` within float rounding of the product of the dequantized weights, and
// of Q8_K's rounding of the activations where they are not on its grid.
testing::AssertionResult matchesDequantized(const std::vector<float>& product,
    const std::vector<float>& weights, int64_t rows, const std::vector<float>& x, int64_t k, Activations kind)
{
    const int64_t xRows = int64_t(x.size()) / k;
    if (int64_t(product.size()) != rows * xRows)
        return testing::AssertionFailure() << product.size() << " values, not " << rows * xRows;
    int wrong = 0;
    std::ostringstream first;
    for (int64_t m = 0; m < xRows; ++m) {
        for (int64_t n = 0; n < rows; ++n) {
            double sum = 0;
            double magnitude = 0;
            double rounding = 0; // of the activations to Q8_K
            for (int64_t block = 0; block < k; block += kBlock) {
                double largest = 0;
                double weightSum = 0;
                for (int64_t i = block; i < block + kBlock; ++i) {
                    const double w = weights[size_t(n * k + i)];
                    const double a = x[size_t(m * k + i)];
                    sum += w * a;
                    magnitude += std::fabs(w * a);
                    largest = std::max(largest, std::fabs(a));
                    weightSum += std::fabs(w);
                }
                if (kind == Activations::Arbitrary) rounding += weightSum * largest / 127 / 2;
            }
            const double value = product[size_t(m * rows + n)];
            if (std::fabs(value - sum) > rounding + 1e-5 * magnitude + 1e-6) {
                if (wrong++ == 0)
                    first << "activation row " << m << ", weight row " << n << ": " << value << " for "
                          << sum;
            }
        }
    }
    if (wrong > 0)
        return testing::AssertionFailure()
            << wrong << " of " << product.size() << " values wrong, first " << first.str();
    return testing::AssertionSuccess();
}

struct Shape {
    const char* name;
    int64_t k;
    int64_t rows;
    Quants quants;
    Activations activations;
};

// Activation rows: one (token by token, the writing of a reply), fewer than the 4 that the matrix
// kernels take at a time, exactly 4, and more with a remainder.
const int64_t kActivationRows[] = { 1, 3, 4, 7, 33 };
const int kThreads[] = { 1, 4 };
const Shape kShapes[] = {
    { "random quants, 3 blocks by 40 rows", 3 * kBlock, 40, Quants::Random, Activations::OnQ8KGrid },
    { "random quants, one block by 8 rows", kBlock, 8, Quants::Random, Activations::OnQ8KGrid },
    { "highest quants", 2 * kBlock, 16, Quants::Highest, Activations::OnQ8KGrid },
    { "lowest quants", 2 * kBlock, 16, Quants::Lowest, Activations::OnQ8KGrid },
    { "random quants, arbitrary activations", 2 * kBlock, 24, Quants::Random, Activations::Arbitrary },
};

class RepackedProductTest : public testing::TestWithParam<const char*> { };

TEST_P(RepackedProductTest, Q6KWeightsGiveTheProductOfTheirDequantizedValues)
{
    const Backend* backend = variant(GetParam());
    if (backend == nullptr) GTEST_SKIP() << "this processor does not run the " << GetParam() << " backend";
    if (backend->avx2) {
        ASSERT_NE(backend->repack, nullptr) << "no CPU_REPACK buffer type";
    }
    std::mt19937 random(7);
    for (const Shape& shape : kShapes) {
        const std::vector<uint8_t> weights = q6kWeights(shape.rows, shape.k, shape.quants, random);
        std::vector<float> dequantized(size_t(shape.rows * shape.k));
        ggml_get_type_traits(GGML_TYPE_Q6_K)
            ->to_float(weights.data(), dequantized.data(), shape.rows * shape.k);
        for (const int64_t xRows : kActivationRows) {
            const std::vector<float> x = activations(xRows, shape.k, shape.quants, shape.activations, random);
            for (const int threads : kThreads) {
                SCOPED_TRACE(testing::Message()
                    << shape.name << ", " << xRows << " activation rows, " << threads << " threads");
                const Product stored = multiply(*backend, ggml_backend_dev_buffer_type(backend->device),
                    weights, shape.rows, x, shape.k, threads);
                EXPECT_TRUE(
                    matchesDequantized(stored.values, dequantized, shape.rows, x, shape.k, shape.activations))
                    << "weights as stored";
                if (backend->repack == nullptr) continue;
                const Product repacked
                    = multiply(*backend, backend->repack, weights, shape.rows, x, shape.k, threads);
                EXPECT_EQ(repacked.repacked, backend->avx2) << "Q6_K weights repacked";
                if (repacked.repacked) {
                    EXPECT_TRUE(matchesDequantized(
                        repacked.values, dequantized, shape.rows, x, shape.k, shape.activations))
                        << "weights repacked";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CpuVariants, RepackedProductTest,
    testing::Values("x64", "sandybridge", "haswell", "skylakex"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace tavelo::test
