#include "voice/KokoroOps.h"

#include <ggml.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tavelo {

namespace {

constexpr double kSampleRate = 24000.0;
constexpr double kVoicedThreshold = 10.0; // Hz
constexpr double kSineAmplitude = 0.1;
constexpr double kVoicedNoise = 0.003;
constexpr double kUnvoicedNoise = kSineAmplitude / 3;
constexpr float kInstanceNormEpsilon = 1e-5f;
constexpr std::uint64_t kNoiseSeed = 0x4b6f6b6f726f3832ULL;

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

// The share of `count` items that thread `ith` of `nth` works on.
std::pair<int64_t, int64_t> share(int64_t count, int ith, int nth)
{
    const int64_t chunk = (count + nth - 1) / nth;
    const int64_t begin = std::min(count, chunk * ith);
    return { begin, std::min(count, begin + chunk) };
}

void lstmRecurrence(ggml_tensor* dst, int ith, int nth, void*)
{
    const int64_t hidden = dst->ne[0] / 2;
    const int64_t steps = dst->ne[1];
    auto* out = static_cast<float*>(dst->data);
    for (int direction = ith; direction < 2; direction += nth) {
        const auto* input = static_cast<const float*>(dst->src[direction]->data);
        const auto* weights = static_cast<const float*>(dst->src[2 + direction]->data);
        std::vector<float> state(static_cast<size_t>(hidden), 0.0f);
        std::vector<float> cell(static_cast<size_t>(hidden), 0.0f);
        std::vector<float> gates(static_cast<size_t>(4 * hidden));
        for (int64_t step = 0; step < steps; ++step) {
            const int64_t t = direction == 0 ? step : steps - 1 - step;
            const float* x = input + t * 4 * hidden;
            for (int64_t row = 0; row < 4 * hidden; ++row) {
                const float* w = weights + row * hidden;
                float sum = 0;
                for (int64_t j = 0; j < hidden; ++j)
                    sum += w[j] * state[size_t(j)];
                gates[size_t(row)] = x[row] + sum;
            }
            for (int64_t j = 0; j < hidden; ++j) {
                const float in = sigmoid(gates[size_t(j)]);
                const float forget = sigmoid(gates[size_t(hidden + j)]);
                const float candidate = std::tanh(gates[size_t(2 * hidden + j)]);
                const float output = sigmoid(gates[size_t(3 * hidden + j)]);
                cell[size_t(j)] = forget * cell[size_t(j)] + in * candidate;
                state[size_t(j)] = output * std::tanh(cell[size_t(j)]);
                out[t * 2 * hidden + direction * hidden + j] = state[size_t(j)];
            }
        }
    }
}

// sin²(y) for |y| ≤ kSquaredSineRange, within a few units in the last place of float, in a form
// that the compiler computes on several values at once (sinf is one call per value, and was a
// tenth of the whole network's work): y less the nearest multiple of π/2 (in three parts, exact for
// that range), then sine or cosine polynomials on [−π/4, π/4]; squaring drops the quadrant's sign.
constexpr float kSquaredSineRange = 3.0e4f;

float squaredSine(float y)
{
    constexpr float kRoundingShift = 12582912.0f; // 1.5 · 2²³: adding it rounds to an integer
    const float turns = (y * 0.636619772f + kRoundingShift) - kRoundingShift;
    const float r
        = ((y - turns * 1.5703125f) - turns * 4.837512969970703125e-4f) - turns * 7.54978995489188216e-8f;
    const float r2 = r * r;
    const float sine = r + r * r2 * (-1.6666654611e-1f + r2 * (8.3321608736e-3f + r2 * -1.9515295891e-4f));
    const float cosine = 1.0f - 0.5f * r2
        + r2 * r2 * (4.166664568298827e-2f + r2 * (-1.388731625493765e-3f + r2 * 2.443315711809948e-5f));
    // The choice as a bit mask rather than a branch, which would keep the loop scalar.
    const std::uint32_t odd = 0u - std::uint32_t(int(turns) & 1);
    const float value = std::bit_cast<float>(
        (std::bit_cast<std::uint32_t>(cosine) & odd) | (std::bit_cast<std::uint32_t>(sine) & ~odd));
    return value * value;
}

// The sum of term(values[t]) in double (a channel's mean can be large beside its spread), in eight
// running sums so that the compiler adds several values at once.
template <typename Term> double sumInDouble(const float* values, int64_t count, Term term)
{
    constexpr int kLanes = 8;
    double lanes[kLanes] = {};
    const int64_t whole = count / kLanes * kLanes;
    for (int64_t t = 0; t < whole; t += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane)
            lanes[lane] += double(term(values[t + lane]));
    }
    double sum = 0;
    for (double lane : lanes)
        sum += lane;
    for (int64_t t = whole; t < count; ++t)
        sum += double(term(values[t]));
    return sum;
}

// Per channel (a row of `x`), the instance norm over time, scaled by 1 + γ and shifted by β
// from the style's affine row (γ for every channel, then β), then the snake activation: the
// generator's adaptive norm and activation in one pass, on every thread, whole channels each.
void styledSnake(ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* x = dst->src[0];
    const auto* affine = static_cast<const float*>(dst->src[1]->data);
    const auto* alpha = static_cast<const float*>(dst->src[2]->data);
    const auto* inverse = static_cast<const float*>(dst->src[3]->data);
    const int64_t steps = x->ne[0];
    const int64_t channels = x->ne[1];
    const auto [begin, end] = share(channels, ith, nth);
    for (int64_t channel = begin; channel < end; ++channel) {
        const float* in = static_cast<const float*>(x->data) + channel * steps;
        float* out = static_cast<float*>(dst->data) + channel * steps;
        const auto mean = float(sumInDouble(in, steps, [](float v) { return v; }) / double(steps));
        const double squares = sumInDouble(in, steps, [mean](float v) { return (v - mean) * (v - mean); });
        const float scale = 1.0f / std::sqrt(float(squares / double(steps)) + kInstanceNormEpsilon);
        const float gain = affine[channel] + 1.0f;
        const float shift = affine[channels + channel];
        const float a = alpha[channel];
        const float b = inverse[channel];
        for (int64_t t = 0; t < steps; ++t) {
            const float y = (in[t] - mean) * scale * gain + shift;
            out[t] = y + squaredSine(y * a) * b;
        }
        for (int64_t t = 0; t < steps; ++t) {
            const float y = (in[t] - mean) * scale * gain + shift;
            if (std::fabs(y * a) <= kSquaredSineRange) continue;
            const float wave = std::sin(y * a);
            out[t] = y + (wave * wave) * b;
        }
    }
}

// The columns of a convolution: row t holds, channel after channel, the taps that output step t
// sees (zero outside the signal), then zeros up to the row's padded depth; the rows past the
// output's length are zeros too. Each thread writes whole rows of its own.
void convolutionColumns(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto& shape = *static_cast<const KokoroConvolution*>(userdata);
    const ggml_tensor* x = dst->src[0];
    const auto* in = static_cast<const float*>(x->data);
    const int64_t length = x->ne[0];
    const int64_t channels = x->ne[1];
    const int64_t taps = shape.taps;
    const int64_t depth = dst->ne[0];
    const int64_t used = taps * channels;
    const auto [begin, end] = share(dst->ne[1], ith, nth);
    auto* out = static_cast<float*>(dst->data);
    for (int64_t t = begin; t < end; ++t) {
        float* row = out + t * depth;
        if (t >= shape.steps) {
            std::fill(row, row + depth, 0.0f);
            continue;
        }
        const int64_t first = t * shape.stride - shape.padding;
        const int64_t last = first + (taps - 1) * shape.dilation;
        if (first >= 0 && last < length) {
            for (int64_t c = 0; c < channels; ++c) {
                const float* source = in + c * length + first;
                float* target = row + c * taps;
                for (int64_t k = 0; k < taps; ++k)
                    target[k] = source[k * shape.dilation];
            }
        } else {
            for (int64_t c = 0; c < channels; ++c) {
                for (int64_t k = 0; k < taps; ++k) {
                    const int64_t at = first + k * shape.dilation;
                    row[c * taps + k] = at >= 0 && at < length ? in[c * length + at] : 0.0f;
                }
            }
        }
        std::fill(row + used, row + depth, 0.0f);
    }
}

// A standard normal value that depends only on `index`: the noise is the same on every run.
double seededNormal(std::uint64_t index)
{
    auto mix = [](std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    const std::uint64_t a = mix(kNoiseSeed + 2 * index * 0x9e3779b97f4a7c15ULL);
    const std::uint64_t b = mix(kNoiseSeed + (2 * index + 1) * 0x9e3779b97f4a7c15ULL);
    const double u1 = (double(a >> 11) + 1.0) / 9007199254740993.0; // (0, 1]
    const double u2 = double(b >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

struct Turns {
    std::vector<double> cosines, sines, window;
    explicit Turns(int size)
    {
        for (int n = 0; n < size; ++n) {
            cosines.push_back(std::cos(2.0 * std::numbers::pi * n / size));
            sines.push_back(std::sin(2.0 * std::numbers::pi * n / size));
            window.push_back(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / size));
        }
    }
};

// The source samples: the harmonics' sines (voiced) and noise, mixed by the linear layer and tanh.
void harmonicSamples(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto& p = *static_cast<const KokoroSourceParameters*>(userdata);
    const ggml_tensor* curve = dst->src[0];
    const auto* f0 = static_cast<const float*>(curve->data);
    const int64_t steps = curve->ne[0];
    const int64_t scale = p.samplesPerStep;
    const auto [begin, end] = share(dst->ne[0], ith, nth);
    if (begin >= end) return;

    // The phase advances once per F0 step and is interpolated linearly (half-sample centred, as
    // an upsampling by `scale`) between the steps; only the fractional part of each step's
    // advance is kept, as the sine sees nothing else. Double precision: the phase reaches 10⁵
    // radians within seconds.
    std::vector<double> phase(static_cast<size_t>(steps * p.harmonics));
    for (int h = 1; h <= p.harmonics; ++h) {
        double sum = 0;
        for (int64_t i = 0; i < steps; ++i) {
            const double advance = double(f0[i]) * h / kSampleRate;
            sum += advance - std::floor(advance);
            phase[size_t((h - 1) * steps + i)] = 2.0 * std::numbers::pi * sum * double(scale);
        }
    }
    auto* out = static_cast<float*>(dst->data);
    for (int64_t n = begin; n < end; ++n) {
        double position = (double(n) + 0.5) / double(scale) - 0.5;
        if (position < 0) position = 0;
        const auto below = int64_t(position);
        const int64_t above = std::min(below + 1, steps - 1);
        const double fraction = position - double(below);
        const bool voiced = f0[n / scale] > kVoicedThreshold;
        double mixed = p.mix.back();
        for (int h = 1; h <= p.harmonics; ++h) {
            const double* row = phase.data() + (h - 1) * steps;
            const double angle = (1.0 - fraction) * row[below] + fraction * row[above];
            const double noise
                = (voiced ? kVoicedNoise : kUnvoicedNoise) * seededNormal(uint64_t(n * p.harmonics + h - 1));
            const double sine = voiced ? kSineAmplitude * std::sin(angle) : 0.0;
            mixed += p.mix[size_t(h - 1)] * (sine + noise);
        }
        out[n] = float(std::tanh(mixed));
    }
}

// Short-time transform, centred (the signal reflected by half a window at both ends): per frame
// the magnitudes, then the phases.
void shortTimeTransform(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto& p = *static_cast<const KokoroSourceParameters*>(userdata);
    const ggml_tensor* signal = dst->src[0];
    const auto* source = static_cast<const float*>(signal->data);
    const int64_t length = signal->ne[0];
    const int size = p.fftSize;
    const int bins = size / 2 + 1;
    const int64_t frames = dst->ne[0];
    const auto [begin, end] = share(frames, ith, nth);
    if (begin >= end) return;
    const Turns turns(size);
    auto sample = [&](int64_t m) {
        int64_t n = m - size / 2;
        if (n < 0) n = -n;
        if (n >= length) n = 2 * (length - 1) - n;
        return double(source[n]);
    };
    auto* out = static_cast<float*>(dst->data);
    std::vector<double> frame(static_cast<size_t>(size));
    for (int64_t f = begin; f < end; ++f) {
        for (int n = 0; n < size; ++n)
            frame[size_t(n)] = turns.window[size_t(n)] * sample(f * p.hop + n);
        for (int k = 0; k < bins; ++k) {
            double re = 0, im = 0;
            for (int n = 0; n < size; ++n) {
                const auto turn = size_t((k * n) % size);
                re += frame[size_t(n)] * turns.cosines[turn];
                im -= frame[size_t(n)] * turns.sines[turn];
            }
            out[k * frames + f] = float(std::hypot(re, im));
            out[(bins + k) * frames + f] = float(std::atan2(im, re));
        }
    }
}

// Each frame's windowed real inverse transform, from log magnitudes and values whose sine is the
// phase.
void inverseFrames(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto& p = *static_cast<const KokoroSourceParameters*>(userdata);
    const ggml_tensor* spectrum = dst->src[0];
    const auto* in = static_cast<const float*>(spectrum->data);
    const int64_t frames = spectrum->ne[0];
    const int size = p.fftSize;
    const int bins = size / 2 + 1;
    const auto [begin, end] = share(frames, ith, nth);
    if (begin >= end) return;
    const Turns turns(size);
    auto* out = static_cast<float*>(dst->data);
    std::vector<double> re(static_cast<size_t>(bins)), im(static_cast<size_t>(bins));
    for (int64_t f = begin; f < end; ++f) {
        for (int k = 0; k < bins; ++k) {
            const double magnitude = std::exp(double(in[k * frames + f]));
            const double angle = std::sin(double(in[(bins + k) * frames + f]));
            re[size_t(k)] = magnitude * std::cos(angle);
            im[size_t(k)] = magnitude * std::sin(angle);
        }
        // The first and last bins' imaginary parts do not count in a real inverse transform.
        for (int n = 0; n < size; ++n) {
            double value = re[0] + re[size_t(bins - 1)] * ((n % 2) ? -1.0 : 1.0);
            for (int k = 1; k < bins - 1; ++k) {
                const auto turn = size_t((k * n) % size);
                value += 2.0 * (re[size_t(k)] * turns.cosines[turn] - im[size_t(k)] * turns.sines[turn]);
            }
            out[f * size + n] = float(value / size * turns.window[size_t(n)]);
        }
    }
}

// The frames overlapped and added, divided by the window's squared overlap, without the half
// window of centring at both ends.
void overlapAdd(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto& p = *static_cast<const KokoroSourceParameters*>(userdata);
    const ggml_tensor* pieces = dst->src[0];
    const auto* in = static_cast<const float*>(pieces->data);
    const int64_t size = pieces->ne[0];
    const int64_t frames = pieces->ne[1];
    const auto [begin, end] = share(dst->ne[0], ith, nth);
    const Turns turns(static_cast<int>(size));
    auto* out = static_cast<float*>(dst->data);
    for (int64_t n = begin; n < end; ++n) {
        const int64_t at = n + size / 2;
        double sum = 0, envelope = 0;
        for (int64_t f = std::max<int64_t>(0, (at - size + p.hop) / p.hop);
             f <= std::min(frames - 1, at / p.hop); ++f) {
            const int64_t offset = at - f * p.hop;
            if (offset < 0 || offset >= size) continue;
            sum += in[f * size + offset];
            envelope += turns.window[size_t(offset)] * turns.window[size_t(offset)];
        }
        out[n] = envelope > 1e-11 ? float(sum / envelope) : 0.0f;
    }
}

// `x` itself when its values lie in order already (ggml_cont always copies).
ggml_tensor* contiguous(ggml_context* context, ggml_tensor* x)
{
    return ggml_is_contiguous(x) ? x : ggml_cont(context, x);
}

} // namespace

ggml_tensor* kokoroLstmRecurrence(ggml_context* context, ggml_tensor* forwardInput,
    ggml_tensor* backwardInput, ggml_tensor* forwardWeights, ggml_tensor* backwardWeights)
{
    ggml_tensor* args[] = { contiguous(context, forwardInput), contiguous(context, backwardInput),
        forwardWeights, backwardWeights };
    return ggml_custom_4d(context, GGML_TYPE_F32, forwardWeights->ne[0] * 2, forwardInput->ne[1], 1, 1, args,
        4, lstmRecurrence, 2, nullptr);
}

ggml_tensor* kokoroConvolutionColumns(
    ggml_context* context, ggml_tensor* x, const KokoroConvolution* convolution, int64_t depth, int64_t rows)
{
    ggml_tensor* signal[] = { contiguous(context, x) };
    return ggml_custom_4d(context, GGML_TYPE_F32, depth, rows, 1, 1, signal, 1, convolutionColumns,
        GGML_N_TASKS_MAX, const_cast<KokoroConvolution*>(convolution));
}

ggml_tensor* kokoroStyledSnake(
    ggml_context* context, ggml_tensor* x, ggml_tensor* affine, ggml_tensor* alpha, ggml_tensor* inverse)
{
    ggml_tensor* args[] = { contiguous(context, x), contiguous(context, affine), alpha, inverse };
    return ggml_custom_4d(
        context, GGML_TYPE_F32, x->ne[0], x->ne[1], 1, 1, args, 4, styledSnake, GGML_N_TASKS_MAX, nullptr);
}

ggml_tensor* kokoroHarmonicSource(
    ggml_context* context, ggml_tensor* f0, const KokoroSourceParameters* parameters)
{
    auto* userdata = const_cast<KokoroSourceParameters*>(parameters);
    ggml_tensor* curve[] = { contiguous(context, f0) };
    const int64_t length = f0->ne[0] * parameters->samplesPerStep;
    ggml_tensor* samples[] = { ggml_custom_4d(
        context, GGML_TYPE_F32, length, 1, 1, 1, curve, 1, harmonicSamples, GGML_N_TASKS_MAX, userdata) };
    return ggml_custom_4d(context, GGML_TYPE_F32, length / parameters->hop + 1, parameters->fftSize + 2, 1, 1,
        samples, 1, shortTimeTransform, GGML_N_TASKS_MAX, userdata);
}

ggml_tensor* kokoroInverseStft(
    ggml_context* context, ggml_tensor* spectrum, const KokoroSourceParameters* parameters)
{
    auto* userdata = const_cast<KokoroSourceParameters*>(parameters);
    const int64_t frames = spectrum->ne[0];
    ggml_tensor* input[] = { contiguous(context, spectrum) };
    ggml_tensor* pieces[] = { ggml_custom_4d(context, GGML_TYPE_F32, parameters->fftSize, frames, 1, 1, input,
        1, inverseFrames, GGML_N_TASKS_MAX, userdata) };
    return ggml_custom_4d(context, GGML_TYPE_F32, parameters->hop * (frames - 1), 1, 1, 1, pieces, 1,
        overlapAdd, GGML_N_TASKS_MAX, userdata);
}

} // namespace tavelo
