#include "render/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    while (r > 0 && r * (r + 1) / 3.0 > variance) --r;
    while ((r + 1) * (r + 2) / 3.0 <= variance) ++r;
    const double alpha = (2.0 * r + 1.0) * (variance - r * (r + 1) / 3.0)
        / (2.0 * ((r + 1.0) * (r + 1.0) - variance));
    box.r = r;
    box.alpha = static_cast<float>(alpha);
    box.scale = static_cast<float>(1.0 / (2.0 * r + 1.0 + 2.0 * alpha));
    return box;
}

// Reach of all passes together: beyond it nothing of the picture arrives, so a line padded by it
// behaves as an endless one.
int totalReach(const ExtendedBox& box) { return kPasses * (box.r + 1); }

// Runs all passes over one padded line (`n` elements of `ch` interleaved channels; the first and
// last `reach` elements are the padding). `scratch` holds n × ch floats.
void blurLine(float* line, float* scratch, int n, int ch, const ExtendedBox& box)
{
    const int r = box.r;
    for (int pass = 0; pass < kPasses; ++pass) {
        std::copy(line, line + size_t(n) * ch, scratch);
        // Inside the padded line, reads beyond its ends repeat the end elements: the padding is
        // either constant (clamped edges) or zero there, so that is exact.
        auto at = [&](int i, int c) { return scratch[std::clamp(i, 0, n - 1) * ch + c]; };
        for (int c = 0; c < ch; ++c) {
            float sum = 0;
            for (int k = -r; k <= r; ++k) sum += at(k, c);
            for (int x = 0; x < n; ++x) {
                line[x * ch + c] = (sum + box.alpha * (at(x - r - 1, c) + at(x + r + 1, c))) * box.scale;
                sum += at(x + r + 1, c) - at(x - r, c);
            }
        }
    }
}

void blurRows(std::vector<float>& plane, int w, int h, int ch, const ExtendedBox& box, BlurEdges edges)
{
    const int pad = totalReach(box);
    const int n = w + 2 * pad;
    std::vector<float> line(size_t(n) * ch), scratch(size_t(n) * ch);
    for (int y = 0; y < h; ++y) {
        float* row = plane.data() + size_t(y) * w * ch;
        for (int i = 0; i < n; ++i) {
            const int x = i - pad;
            for (int c = 0; c < ch; ++c) {
                line[size_t(i) * ch + c] = x >= 0 && x < w ? row[x * ch + c]
                    : edges == BlurEdges::transparent        ? 0.f
                                                             : row[std::clamp(x, 0, w - 1) * ch + c];
            }
        }
        blurLine(line.data(), scratch.data(), n, ch, box);
        std::copy(line.begin() + size_t(pad) * ch, line.begin() + size_t(pad + w) * ch, row);
    }
}

// The columns, walking whole rows (cache-friendly) with one running sum per column.
void blurColumns(std::vector<float>& plane, int w, int h, int ch, const ExtendedBox& box, BlurEdges edges)
{
    const int pad = totalReach(box);
    const int n = h + 2 * pad;
    const size_t rowSize = size_t(w) * ch;
    std::vector<float> padded(size_t(n) * rowSize), source(size_t(n) * rowSize);
    for (int i = 0; i < n; ++i) {
        const int y = i - pad;
        float* out = padded.data() + size_t(i) * rowSize;
        if (y < 0 || y >= h) {
            if (edges == BlurEdges::transparent) {
                std::fill(out, out + rowSize, 0.f);
                continue;
            }
        }
        const float* in = plane.data() + size_t(std::clamp(y, 0, h - 1)) * rowSize;
        std::copy(in, in + rowSize, out);
    }
    std::vector<float> sums(rowSize);
    for (int pass = 0; pass < kPasses; ++pass) {
        source.swap(padded); // `source` holds this pass's input, `padded` receives its output
        auto rowAt = [&](int i) { return source.data() + size_t(std::clamp(i, 0, n - 1)) * rowSize; };
        std::fill(sums.begin(), sums.end(), 0.f);
        for (int k = -box.r; k <= box.r; ++k) {
            const float* row = rowAt(k);
            for (size_t j = 0; j < rowSize; ++j) sums[j] += row[j];
        }
        for (int i = 0; i < n; ++i) {
            const float* before = rowAt(i - box.r - 1);
            const float* after = rowAt(i + box.r + 1);
            const float* leaving = rowAt(i - box.r);
            float* out = padded.data() + size_t(i) * rowSize;
            for (size_t j = 0; j < rowSize; ++j) {
                out[j] = (sums[j] + box.alpha * (before[j] + after[j])) * box.scale;
                sums[j] += after[j] - leaving[j];
            }
        }
    }
    std::copy(padded.begin() + size_t(pad) * rowSize, padded.begin() + size_t(pad + h) * rowSize, plane.begin());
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

    std::vector<float> plane(static_cast<size_t>(w) * h * ch);
    for (int y = 0; y < h; ++y) {
        const uchar* line = image.constScanLine(y);
        float* out = plane.data() + static_cast<size_t>(y) * w * ch;
        for (int j = 0; j < w * ch; ++j) out[j] = line[j];
    }
    // An opaque RGB32 picture stays opaque whatever the edges: its unused byte reads as 255.
    blurRows(plane, w, h, ch, box, edges);
    blurColumns(plane, w, h, ch, box, edges);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        const float* in = plane.data() + static_cast<size_t>(y) * w * ch;
        for (int j = 0; j < w * ch; ++j) line[j] = static_cast<uchar>(std::clamp(in[j] + 0.5f, 0.f, 255.f));
    }
    if (image.format() == QImage::Format_RGB32) {
        // The blur may have made the unused byte transparent near the edges; RGB32 wants it 0xff.
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) line[x] |= 0xff000000u;
        }
    }
}

} // namespace tavelo
