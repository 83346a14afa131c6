#include "voice/KokoroNetwork.h"
#include "BuildPaths.h"
#include "media/GgmlBackends.h"
#include "voice/KokoroOps.h"
#include "voice/KokoroWeights.h"

#include <ggml-alloc.h>
#include <ggml-backend.h>
#include <ggml.h>

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>

namespace tavelo::test {
namespace {

QString model(const char* name)
{
    return QStringLiteral(TAVELO_KOKORO_MODELS "/") + QLatin1String(name);
}

std::vector<float> styleRow()
{
    std::vector<float> style(KokoroNetwork::kStyleSize);
    for (size_t i = 0; i < style.size(); ++i)
        style[i] = 0.3f * float(std::sin(0.7 * double(i)));
    return style;
}

const std::vector<int> kPhonemes { 50, 83, 156, 43, 102, 16, 61, 135, 57, 4, 68 };

class KokoroNetworkTest : public testing::Test {
protected:
    // Always on 2 threads, so that other thread counts are compared with it whatever the load.
    static void SetUpTestSuite()
    {
        network_ = new KokoroNetwork(model("kokoro.safetensors"), 2, KokoroNetwork::ThreadUse::Fixed);
    }
    static void TearDownTestSuite()
    {
        delete network_;
        network_ = nullptr;
    }
    static KokoroNetwork* network_;
};

KokoroNetwork* KokoroNetworkTest::network_ = nullptr;

TEST_F(KokoroNetworkTest, TheClipLastsAsLongAsThePredictedDurations)
{
    const std::vector<float> style = styleRow();
    for (size_t count : { size_t(1), size_t(4), kPhonemes.size() }) {
        const std::span<const int> ids(kPhonemes.data(), count);
        const KokoroNetwork::Speech speech = network_->synthesize(ids, style);
        ASSERT_EQ(speech.durations.size(), count + 2) << "one duration per phoneme and per pad";
        for (int frames : speech.durations)
            EXPECT_GE(frames, 1);
        const int frames = std::accumulate(speech.durations.begin(), speech.durations.end(), 0);
        // 25 ms a frame at 24 kHz.
        EXPECT_EQ(speech.samples.size(), size_t(frames) * 600);
        EXPECT_TRUE(std::ranges::all_of(speech.samples, [](float s) { return std::isfinite(s); }));
        EXPECT_TRUE(std::ranges::any_of(speech.samples, [](float s) { return s != 0.0f; }));
    }
}

TEST_F(KokoroNetworkTest, TheSameInputGivesTheSameSamples)
{
    const std::vector<float> style = styleRow();
    const KokoroNetwork::Speech first = network_->synthesize(kPhonemes, style);
    const KokoroNetwork::Speech second = network_->synthesize(kPhonemes, style);
    EXPECT_EQ(first.durations, second.durations);
    EXPECT_EQ(first.samples, second.samples);

    EXPECT_EQ(first.threads, 2);

    KokoroNetwork other(model("kokoro.safetensors"), 1);
    const KokoroNetwork::Speech third = other.synthesize(kPhonemes, style);
    EXPECT_EQ(third.threads, 1);
    EXPECT_EQ(first.durations, third.durations);
    ASSERT_EQ(first.samples.size(), third.samples.size());
    for (size_t i = 0; i < first.samples.size(); ++i) {
        ASSERT_NEAR(first.samples[i], third.samples[i], 1e-4f)
            << "sample " << i << " with another thread count";
    }
}

TEST_F(KokoroNetworkTest, ADifferentStyleOrSpeedChangesTheSpeech)
{
    std::vector<float> style = styleRow();
    const KokoroNetwork::Speech plain = network_->synthesize(kPhonemes, style);
    const KokoroNetwork::Speech fast = network_->synthesize(kPhonemes, style, 2.0f);
    EXPECT_LT(fast.samples.size(), plain.samples.size());
    for (float& value : style)
        value = -value;
    EXPECT_NE(network_->synthesize(kPhonemes, style).samples, plain.samples);
}

TEST_F(KokoroNetworkTest, BothChannelOrdersOfTheWeightsGiveTheSameSpeech)
{
    KokoroNetwork channelsLast(model("kokoro-channels-last.safetensors"), 2);
    const std::vector<float> style = styleRow();
    const KokoroNetwork::Speech expected = network_->synthesize(kPhonemes, style);
    const KokoroNetwork::Speech actual = channelsLast.synthesize(kPhonemes, style);
    EXPECT_GE(actual.threads, 1) << "as many threads as processors were idle, up to 2";
    EXPECT_LE(actual.threads, 2) << "as many threads as processors were idle, up to 2";
    EXPECT_EQ(actual.durations, expected.durations);
    EXPECT_EQ(actual.samples, expected.samples);
}

TEST_F(KokoroNetworkTest, RefusesMoreThan510PhonemesOrNone)
{
    const std::vector<float> style = styleRow();
    const std::vector<int> tooMany(511, 43);
    EXPECT_THROW(network_->synthesize(tooMany, style), std::invalid_argument);
    EXPECT_THROW(network_->synthesize({}, style), std::invalid_argument);
    const std::vector<int> most(510, 43);
    EXPECT_EQ(network_->synthesize(most, style).durations.size(), 512u);
}

TEST_F(KokoroNetworkTest, RefusesAStyleRowOfTheWrongSizeAndIdsOutsideTheVocabulary)
{
    const std::vector<float> shortStyle(KokoroNetwork::kStyleSize - 1, 0.1f);
    EXPECT_THROW(network_->synthesize(kPhonemes, shortStyle), std::invalid_argument);
    const std::vector<int> outside { 43, 178 };
    EXPECT_THROW(network_->synthesize(outside, styleRow()), std::invalid_argument);
}

// Values of a graph's input tensors.
using Inputs = std::vector<std::pair<ggml_tensor*, std::vector<float>>>;

// The values of the tensor that `build` makes, computed on the CPU with `threads`; `build` adds
// the graph's inputs with their values to `inputs`.
std::vector<float> computeOnCpu(
    int threads, const std::function<ggml_tensor*(ggml_context* ctx, Inputs& inputs)>& build)
{
    loadGgmlBackends();
    ggml_backend_t backend = ggml_backend_init_by_type(GGML_BACKEND_DEVICE_TYPE_CPU, nullptr);
    auto* registry = ggml_backend_dev_backend_reg(ggml_backend_get_device(backend));
    auto setThreads = reinterpret_cast<ggml_backend_set_n_threads_t>(
        ggml_backend_reg_get_proc_address(registry, "ggml_backend_set_n_threads"));
    setThreads(backend, threads);
    const ggml_init_params init { 32 * ggml_tensor_overhead() + ggml_graph_overhead(), nullptr, true };
    ggml_context* ctx = ggml_init(init);
    Inputs inputs;
    ggml_tensor* output = build(ctx, inputs);
    for (auto& [tensor, values] : inputs)
        ggml_set_input(tensor);
    ggml_cgraph* graph = ggml_new_graph(ctx);
    ggml_build_forward_expand(graph, output);
    ggml_gallocr_t allocator = ggml_gallocr_new(ggml_backend_get_default_buffer_type(backend));
    ggml_gallocr_alloc_graph(allocator, graph);
    for (auto& [tensor, values] : inputs)
        ggml_backend_tensor_set(tensor, values.data(), 0, values.size() * sizeof(float));
    ggml_backend_graph_compute(backend, graph);
    std::vector<float> result(size_t(ggml_nelements(output)));
    ggml_backend_tensor_get(output, result.data(), 0, ggml_nbytes(output));
    ggml_gallocr_free(allocator);
    ggml_free(ctx);
    ggml_backend_free(backend);
    return result;
}

// The harmonic source's transform (magnitudes then phases per frame) for an F0 curve, on `threads`.
std::vector<float> sourceSpectrum(
    const std::vector<float>& f0, const KokoroSourceParameters& parameters, int threads)
{
    return computeOnCpu(threads, [&](ggml_context* ctx, Inputs& inputs) {
        ggml_tensor* curve = ggml_new_tensor_1d(ctx, GGML_TYPE_F32, int64_t(f0.size()));
        inputs.emplace_back(curve, f0);
        return kokoroHarmonicSource(ctx, curve, &parameters);
    });
}

TEST(KokoroOpsTest, TheHarmonicSourceSoundsItsFundamentalWhereVoiced)
{
    // At 24 kHz a 20-point transform has 1200 Hz bins: a 1200 Hz fundamental falls in bin 1.
    KokoroSourceParameters parameters { 300, 9, 20, 5, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } };
    std::vector<float> f0(40, 1200.0f);
    std::fill(f0.begin() + 20, f0.end(), 0.0f); // unvoiced from the middle on
    const std::vector<float> spectrum = sourceSpectrum(f0, parameters, 1);
    const size_t frames = f0.size() * 300 / 5 + 1;
    ASSERT_EQ(spectrum.size(), frames * 22);
    auto magnitude = [&](size_t bin, size_t frame) { return spectrum[bin * frames + frame]; };
    for (size_t frame = 100; frame < 1000; frame += 37) {
        // 0.1·sin through a Hann window (taps −1/4, 1/2, −1/4 around its bin): 0.5 in the
        // fundamental's bin, 0.25 in the next, nothing above.
        EXPECT_NEAR(magnitude(1, frame), 0.5f, 0.03f) << "voiced frame " << frame;
        EXPECT_NEAR(magnitude(2, frame), 0.25f, 0.03f) << "voiced frame " << frame;
        for (size_t bin = 3; bin < 11; ++bin)
            EXPECT_LT(magnitude(bin, frame), 0.03f) << "bin " << bin;
    }
    for (size_t frame = 1400; frame < frames - 10; frame += 37) {
        EXPECT_LT(magnitude(1, frame), 0.3f) << "unvoiced frame " << frame << " holds noise only";
    }
    EXPECT_EQ(sourceSpectrum(f0, parameters, 4), spectrum) << "the same source on 4 threads";
}

TEST(KokoroOpsTest, TheStyledSnakeNormalisesEachChannelAndAppliesTheSnake)
{
    // A long odd number of steps; a channel of small values, one whose mean is large beside its
    // spread (sums in float lose its shape), and one scaled up by its style.
    constexpr int64_t kSteps = 20001;
    constexpr int64_t kChannels = 3;
    std::vector<float> x(size_t(kSteps * kChannels));
    for (int64_t t = 0; t < kSteps; ++t) {
        x[size_t(t)] = 0.5f * float(std::sin(0.01 * double(t)));
        x[size_t(kSteps + t)] = 1000.1f + 0.01f * float(std::sin(0.37 * double(t)));
        x[size_t(2 * kSteps + t)] = float(std::cos(0.003 * double(t)));
    }
    const std::vector<float> affine { 0.5f, -0.3f, 9.0f, 0.1f, 0.2f, -0.5f }; // γ, then β
    const std::vector<float> alpha { 1.0f, 2.0f, 5.0f };
    std::vector<float> inverse;
    for (float a : alpha)
        inverse.push_back(1.0f / a);
    auto styledSnake = [&](int threads) {
        return computeOnCpu(threads, [&](ggml_context* ctx, Inputs& inputs) {
            ggml_tensor* signal = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, kSteps, kChannels);
            ggml_tensor* row = ggml_new_tensor_1d(ctx, GGML_TYPE_F32, 2 * kChannels);
            ggml_tensor* alphas = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 1, kChannels);
            ggml_tensor* inverses = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 1, kChannels);
            inputs = { { signal, x }, { row, affine }, { alphas, alpha }, { inverses, inverse } };
            return kokoroStyledSnake(ctx, signal, row, alphas, inverses);
        });
    };
    const std::vector<float> actual = styledSnake(1);
    ASSERT_EQ(actual.size(), x.size());
    for (int64_t c = 0; c < kChannels; ++c) {
        const auto begin = x.begin() + c * kSteps;
        double mean = 0, variance = 0;
        for (auto it = begin; it != begin + kSteps; ++it)
            mean += *it;
        // The mean is a float, as in ggml's norm: the channel's values are measured from it.
        mean = double(float(mean / double(kSteps)));
        for (auto it = begin; it != begin + kSteps; ++it)
            variance += (*it - mean) * (*it - mean);
        variance /= double(kSteps);
        for (int64_t t = 0; t < kSteps; t += 7) {
            const double y = (begin[t] - mean) / std::sqrt(variance + 1e-5) * (1.0 + affine[size_t(c)])
                + affine[size_t(kChannels + c)];
            const double wave = std::sin(alpha[size_t(c)] * y);
            const double expected = y + wave * wave / alpha[size_t(c)];
            ASSERT_NEAR(actual[size_t(c * kSteps + t)], expected, 1e-4 * (1.0 + std::abs(y)))
                << "channel " << c << ", step " << t;
        }
    }
    EXPECT_EQ(styledSnake(3), actual) << "the same values on 3 threads";
}

struct BadFile {
    const char* file;
    const char* named; // in the message
};

TEST(KokoroWeightsTest, RefusesAFileWithATensorMissingOrOfTheWrongShape)
{
    const BadFile cases[] {
        { "kokoro-wrong-shape.safetensors", "decoder.generator.resblocks.4.convs1.1.weight_v" },
        { "kokoro-missing.safetensors", "predictor.shared.weight_hh_l0_reverse" },
        { "no-such-file.safetensors", "no-such-file.safetensors" },
    };
    for (const BadFile& bad : cases) {
        try {
            KokoroNetwork network(model(bad.file), 1);
            ADD_FAILURE() << bad.file << " was accepted";
        } catch (const KokoroWeightsError& error) {
            EXPECT_NE(std::string(error.what()).find(bad.named), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace tavelo::test
