#include "render/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tavelo {

namespace {

constexpr int kPasses = 3;

// One pass of a box of radius r whose two end taps (at ±(r + 1)) weigh `alpha`: an "extended box".
// Its variance is exactly the wanted one, unlike a plain box whose width can only grow by 2.
struct ExtendedBox {
    int r = 0;
    float alpha = 0;
    float scale = 1; // 1 / total weight
};

ExtendedBox extendedBox(double variance)
{
    ExtendedBox box;
    // Largest radius whose plain box (variance r(r + 1) / 3) does not exceed the wanted variance.
    int r = static_cast<int>(std::floor(0.5 * std::sqrt(12.0 * variance + 1.0) - 0.5));
    while (r > 0 && r * (r + 1) / 3.0 > variance)
        --r;
    while ((r + 1) * (r + 2) / 3.0 <= variance)
        ++r;
    const double alpha
        = (2.0 * r + 1.0) * (variance - r * (r + 1) / 3.0) / (2.0 * ((r + 1.0) * (r + 1.0) - variance));
    box.r = r;
    box.alpha = static_cast<float>(alpha);
    box.scale = static_cast<float>(1.0 / (2.0 * r + 1.0 + 2.0 * alpha));
    return box;
}

// Room for floats that every pass writes before it reads them, so it is left uninitialised: zeroing
// fresh pages would only cost a second write.
struct FloatBuffer {
    std::unique_ptr<float[]> data;
    size_t capacity = 0;
};

// Working memory of the blur, kept per thread between calls: fresh pages cost a fault each, which
// for the per-frame blurs (the blurred-screen background) would cost more than the blur itself.
struct Buffers {
    FloatBuffer plane, padded, source, sums, line, scratch;
    std::vector<int> rowOf;

    size_t bytes() const
    {
        return (plane.capacity + padded.capacity + source.capacity + sums.capacity + line.capacity
                   + scratch.capacity)
            * sizeof(float)
            + rowOf.capacity() * sizeof(int);
    }
};

thread_local Buffers buffers;

float* sized(FloatBuffer& buffer, size_t count)
{
    if (buffer.capacity < count) {
        buffer.data.reset(new float[count]);
        buffer.capacity = count;
    }
    return buffer.data.get();
}

// Large one-off blurs (a 4K shadow) give their memory back.
constexpr size_t kKeptBufferBytes = 16u << 20;

// Padding of a line: the reach of all passes together (beyond it nothing of the picture arrives,
// so a padded line behaves as an endless one) plus one tap of guard that every pass reads but
// none writes. The guard stays the padding's constant (zero, or the repeated edge), which is exact.
int linePadding(const ExtendedBox& box)
{
    return (kPasses + 1) * (box.r + 1);
}

// Runs all passes over one padded line of `n` elements of CH interleaved channels.
template <int CH> void blurLine(float* line, float* scratch, int n, const ExtendedBox& box)
{
    const int r = box.r;
    const int guard = r + 1;
    for (int pass = 0; pass < kPasses; ++pass) {
        std::copy(line, line + size_t(n) * CH, scratch);
        float sum[CH] = {};
        for (int k = guard - r; k <= guard + r; ++k) {
            for (int c = 0; c < CH; ++c)
                sum[c] += scratch[k * CH + c];
        }
        for (int x = guard; x < n - guard; ++x) {
            const float* before = scratch + (x - r - 1) * CH;
            const float* after = scratch + (x + r + 1) * CH;
            const float* leaving = scratch + (x - r) * CH;
            for (int c = 0; c < CH; ++c) {
                line[x * CH + c] = (sum[c] + box.alpha * (before[c] + after[c])) * box.scale;
                sum[c] += after[c] - leaving[c];
            }
        }
    }
}

template <int CH> void blurRows(float* plane, int w, int h, const ExtendedBox& box, BlurEdges edges)
{
    const int pad = linePadding(box);
    const int n = w + 2 * pad;
    float* line = sized(buffers.line, size_t(n) * CH);
    float* scratch = sized(buffers.scratch, size_t(n) * CH);
    for (int y = 0; y < h; ++y) {
        float* row = plane + size_t(y) * w * CH;
        for (int i = 0; i < n; ++i) {
            const int x = i - pad;
            for (int c = 0; c < CH; ++c) {
                line[size_t(i) * CH + c] = x >= 0 && x < w ? row[x * CH + c]
                    : edges == BlurEdges::transparent      ? 0.f
                                                           : row[std::clamp(x, 0, w - 1) * CH + c];
            }
        }
        blurLine<CH>(line, scratch, n, box);
        std::copy(line + size_t(pad) * CH, line + size_t(pad + w) * CH, row);
    }
}

// One output row of a column pass and the step of the running sums; separate arrays, so the
// compiler can vectorise it.
void columnStep(float* __restrict out, float* __restrict sums, const float* __restrict before,
    const float* __restrict after, const float* __restrict leaving, size_t count, float alpha, float scale)
{
    for (size_t j = 0; j < count; ++j) {
        out[j] = (sums[j] + alpha * (before[j] + after[j])) * scale;
        sums[j] += after[j] - leaving[j];
    }
}

// Floats per strip of the column passes: a strip's padded columns take a megabyte or two of
// working memory, kept from one blur to the next, where the whole picture's took tens of megabytes
// of fresh pages (a page fault each) on every blur of a large shadow.
constexpr size_t kStripFloats = 256;

// The columns, a strip at a time, walking its rows (cache-friendly) with one running sum per
// column, each column's sums taken in the same order as over the whole picture at once. Row y of
// the row-blurred picture is row `rowOf[y]` of `rows`; the result goes into the image's bytes.
void blurColumns(
    QImage& image, const float* rows, const int* rowOf, int ch, const ExtendedBox& box, BlurEdges edges)
{
    const int w = image.width();
    const int h = image.height();
    const int pad = linePadding(box);
    const int n = h + 2 * pad;
    const size_t rowSize = size_t(w) * ch;
    const size_t stripMax = std::min(rowSize, kStripFloats);
    float* padded = sized(buffers.padded, size_t(n) * stripMax);
    float* source = sized(buffers.source, size_t(n) * stripMax);
    float* sums = sized(buffers.sums, stripMax);
    for (size_t first = 0; first < rowSize; first += stripMax) {
        const size_t strip = std::min(stripMax, rowSize - first);
        for (int i = 0; i < n; ++i) {
            const int y = i - pad;
            float* out = padded + size_t(i) * strip;
            if ((y < 0 || y >= h) && edges == BlurEdges::transparent) {
                std::fill(out, out + strip, 0.f);
            } else {
                const float* in = rows + size_t(rowOf[std::clamp(y, 0, h - 1)]) * rowSize + first;
                std::copy(in, in + strip, out);
            }
        }
        float* input = source;
        float* output = padded;
        for (int pass = 0; pass < kPasses; ++pass) {
            std::swap(input, output); // `input` holds this pass's input, `output` receives its output
            auto rowAt = [&](int i) { return input + size_t(std::clamp(i, 0, n - 1)) * strip; };
            std::fill(sums, sums + strip, 0.f);
            for (int k = -box.r; k <= box.r; ++k) {
                const float* row = rowAt(k);
                for (size_t j = 0; j < strip; ++j)
                    sums[j] += row[j];
            }
            for (int i = 0; i < n; ++i) {
                columnStep(output + size_t(i) * strip, sums, rowAt(i - box.r - 1), rowAt(i + box.r + 1),
                    rowAt(i - box.r), strip, box.alpha, box.scale);
            }
        }
        for (int y = 0; y < h; ++y) {
            const float* in = output + size_t(pad + y) * strip;
            uchar* line = image.scanLine(y) + first;
            for (size_t j = 0; j < strip; ++j)
                line[j] = static_cast<uchar>(std::clamp(in[j] + 0.5f, 0.f, 255.f));
        }
    }
}

} // namespace

void gaussianBlur(QImage& image, double sigma, BlurEdges edges)
{
    if (image.isNull() || !(sigma > 0)) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32
        && image.format() != QImage::Format_Alpha8) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    const int w = image.width();
    const int h = image.height();
    const int ch = image.format() == QImage::Format_Alpha8 ? 1 : 4;
    // Each pass carries a third of the variance: three passes of variance v/3 make variance v.
    const ExtendedBox box = extendedBox(sigma * sigma / kPasses);

    // A row equal to the one above it blurs alike, so only the distinct runs of rows take the
    // row passes and the memory for them: a shadow's mask is mostly runs of one row.
    const size_t rowSize = size_t(w) * ch;
    std::vector<int>& rowOf = buffers.rowOf;
    rowOf.resize(size_t(h));
    int distinct = 0;
    for (int y = 0; y < h; ++y) {
        const bool same
            = y > 0 && std::memcmp(image.constScanLine(y), image.constScanLine(y - 1), rowSize) == 0;
        rowOf[size_t(y)] = same ? rowOf[size_t(y - 1)] : distinct++;
    }
    float* rows = sized(buffers.plane, size_t(distinct) * rowSize);
    for (int y = 0; y < h; ++y) {
        if (y > 0 && rowOf[size_t(y)] == rowOf[size_t(y - 1)]) continue;
        const uchar* line = image.constScanLine(y);
        float* out = rows + size_t(rowOf[size_t(y)]) * rowSize;
        for (size_t j = 0; j < rowSize; ++j)
            out[j] = line[j];
    }
    // An opaque RGB32 picture stays opaque whatever the edges: its unused byte reads as 255.
    if (ch == 1) {
        blurRows<1>(rows, w, distinct, box, edges);
    } else {
        blurRows<4>(rows, w, distinct, box, edges);
    }
    blurColumns(image, rows, rowOf.data(), ch, box, edges);
    if (buffers.bytes() > kKeptBufferBytes) buffers = Buffers {};
    if (image.format() == QImage::Format_RGB32) {
        // The blur may have made the unused byte transparent near the edges; RGB32 wants it 0xff.
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] |= 0xff000000u;
        }
    }
}

} // namespace tavelo
