#pragma once

#include <cstdint>
#include <vector>

struct ggml_context;
struct ggml_tensor;

namespace tavelo {

// Kokoro's operations that ggml lacks, as ggml custom operations on the CPU backend.

// A bidirectional LSTM's recurrence over the input projections (W_ih·x + biases, ne (4·hidden, T)
// each direction) with the recurrent weights (ne (hidden, 4·hidden)): ne (2·hidden, T), the
// forward direction's state first.
ggml_tensor* kokoroLstmRecurrence(ggml_context* context, ggml_tensor* forwardInput,
    ggml_tensor* backwardInput, ggml_tensor* forwardWeights, ggml_tensor* backwardWeights);

// A convolution's columns (im2col) from the (time, channels) signal `x`: ne (depth, rows), row t
// the taps of output step t channel after channel (taps · channels values, then zeros up to
// `depth`), rows from `steps` on zero. The shape must outlive the graph's computation.
struct KokoroConvolution {
    int64_t taps = 0;
    int64_t stride = 1;
    int64_t padding = 0;
    int64_t dilation = 1;
    int64_t steps = 0; // output steps
};
ggml_tensor* kokoroConvolutionColumns(
    ggml_context* context, ggml_tensor* x, const KokoroConvolution* convolution, int64_t depth, int64_t rows);

// The generator's adaptive instance norm and snake together: each channel of (time, channels) `x`
// normalised over time (ε 10⁻⁵), scaled by 1 + γ and shifted by β of the style's `affine` row (ne
// (2 · channels): γ, then β), then x + sin²(αx)/α.
ggml_tensor* kokoroStyledSnake(
    ggml_context* context, ggml_tensor* x, ggml_tensor* affine, ggml_tensor* alpha, ggml_tensor* inverse);

// The generator's harmonic source: from the F0 curve (ne (steps)), sines of the fundamental and its
// overtones at 24 kHz, voiced where F0 exceeds 10 Hz, with seeded noise so that the same curve
// always gives the same source; merged by the source's linear layer and tanh, then its short-time
// transform: ne (frames, fftSize + 2), magnitudes then phases.
struct KokoroSourceParameters {
    int samplesPerStep = 0; // output samples per F0 step
    int harmonics = 0;
    int fftSize = 0;
    int hop = 0;
    std::vector<float> mix; // the harmonics' weights, then the bias
};
ggml_tensor* kokoroHarmonicSource(
    ggml_context* context, ggml_tensor* f0, const KokoroSourceParameters* parameters);

// The inverse short-time transform of the generator's output (ne (frames, fftSize + 2): log
// magnitudes, then values whose sine is the phase): ne (hop·(frames − 1)) samples.
ggml_tensor* kokoroInverseStft(
    ggml_context* context, ggml_tensor* spectrum, const KokoroSourceParameters* parameters);

} // namespace tavelo
