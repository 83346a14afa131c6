#include "render/PictureScaling.h"

#include "core/ProcessorFeatures.h"
#include "render/SamplePositions.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(TAVELO_AVX2)
#include <immintrin.h>
#endif

namespace tavelo {

namespace {

using namespace sampling;

#if defined(TAVELO_AVX2)
// Eight channels of a top row's pixels and of the bottom row's, one per 16-bit lane of each half,
// weighted and truncated to 8 bits.
TAVELO_TARGET_AVX2 inline __m256i mixLanes(
    __m256i top, __m256i bottom, __m256i topWeight, __m256i bottomWeight)
{
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(top, topWeight), _mm256_mullo_epi16(bottom, bottomWeight)), 8);
}

// The first count / 8 × 8 pixels of mixRows below, eight at a time: the same arithmetic as its
// SSE2 steps, each half of a register doing what one SSE2 register does, so the same numbers.
TAVELO_TARGET_AVX2 int mixRowsAvx2(
    const std::uint32_t* top, const std::uint32_t* bottom, int count, int weight, std::uint16_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i topWeight = _mm256_set1_epi16(short(256 - weight));
    const __m256i bottomWeight = _mm256_set1_epi16(short(weight));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
        // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7 (the unpacking stays within each half).
        const __m256i low
            = mixLanes(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(b, zero), topWeight, bottomWeight);
        const __m256i high
            = mixLanes(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(b, zero), topWeight, bottomWeight);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + 4 * i), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + 4 * i + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
    return i;
}
#endif

#if defined(__SSE2__)
// The same for four channels of two pixels. Products stay below 2^16 and so do their sums (the
// weights add up to 256).
inline __m128i mixLanes(__m128i top, __m128i bottom, __m128i topWeight, __m128i bottomWeight)
{
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(top, topWeight), _mm_mullo_epi16(bottom, bottomWeight)), 8);
}
#endif

// One picture row mixed with the next: each channel (B, G, R, A) in a 16-bit lane, weighted by
// 256 − weight and weight and truncated to 8 bits.
void mixRows(const std::uint32_t* top, const std::uint32_t* bottom, int count, int weight, std::uint16_t* out)
{
    const int inverse = 256 - weight;
    int i = 0;
#if defined(TAVELO_AVX2)
    if (count >= 8 && processorHasAvx2()) i = mixRowsAvx2(top, bottom, count, weight, out);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i topWeight = _mm_set1_epi16(short(inverse));
    const __m128i bottomWeight = _mm_set1_epi16(short(weight));
    for (; i + 4 <= count; i += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
        const __m128i low
            = mixLanes(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero), topWeight, bottomWeight);
        const __m128i high
            = mixLanes(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero), topWeight, bottomWeight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 8), high);
    }
#endif
    for (; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            const unsigned t = (top[i] >> (8 * c)) & 0xff;
            const unsigned b = (bottom[i] >> (8 * c)) & 0xff;
            out[4 * i + c] = std::uint16_t((t * unsigned(inverse) + b * unsigned(weight)) >> 8);
        }
    }
}

// Where each frame column samples the mixed row: the left neighbour's index and its weight.
struct Column {
    int index = 0;
    int weight = 0; // of the right neighbour, 0 … 255
};

#if defined(TAVELO_AVX2)
// Both neighbours of two columns: the first column's in the low half, the second's in the high one.
TAVELO_TARGET_AVX2 inline __m256i columnPair(const std::uint16_t* row, const Column* columns)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * columns[0].index))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * columns[1].index)), 1);
}

// The first count / 4 × 4 columns of mixColumns below, four at a time: each half of a register
// holds one column's two neighbours, as the SSE2 step's register does, so the same numbers.
TAVELO_TARGET_AVX2 int mixColumnsAvx2(const std::uint16_t* row, const Column* columns,
    const std::uint16_t* weights, int count, std::uint32_t* out)
{
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    const auto* lanes = reinterpret_cast<const __m256i*>(weights);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // Columns i, i + 1 in a and i + 2, i + 3 in b: left B G R A then right B G R A in each half.
        const __m256i a = _mm256_mullo_epi16(columnPair(row, columns + i), _mm256_loadu_si256(lanes + i / 2));
        const __m256i b
            = _mm256_mullo_epi16(columnPair(row, columns + i + 2), _mm256_loadu_si256(lanes + i / 2 + 1));
        // Left plus right of every column: i, i + 2 | i + 1, i + 3 in the low quarters.
        const __m256i sums = _mm256_unpacklo_epi64(
            _mm256_add_epi16(a, _mm256_srli_si256(a, 8)), _mm256_add_epi16(b, _mm256_srli_si256(b, 8)));
        const __m256i pixels = _mm256_packus_epi16(_mm256_srli_epi16(sums, 8), _mm256_setzero_si256());
        // Bytes i, i + 2 in the low half and i + 1, i + 3 in the high one, back in order.
        const __m256i ordered
            = _mm256_permutevar8x32_epi32(pixels, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm256_castsi256_si128(ordered), opaque));
    }
    return i;
}
#endif

// Mixes neighbouring entries of a mixed row for every column into opaque pixels.
void mixColumns(const std::uint16_t* row, const std::vector<Column>& columns,
    [[maybe_unused]] const std::vector<std::uint16_t>& weights, std::uint32_t* out)
{
    const int count = int(columns.size());
    int i = 0;
#if defined(TAVELO_AVX2)
    if (count >= 4 && processorHasAvx2()) i = mixColumnsAvx2(row, columns.data(), weights.data(), count, out);
#endif
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    const auto* lanes = reinterpret_cast<const __m128i*>(weights.data());
    for (; i + 2 <= count; i += 2) {
        // Both neighbours of a column in one load: B G R A of the left, then of the right.
        const __m128i a = _mm_mullo_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * columns[size_t(i)].index)),
            _mm_loadu_si128(lanes + i));
        const __m128i b = _mm_mullo_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * columns[size_t(i) + 1].index)),
            _mm_loadu_si128(lanes + i + 1));
        const __m128i sums = _mm_unpacklo_epi64(
            _mm_add_epi16(a, _mm_srli_si128(a, 8)), _mm_add_epi16(b, _mm_srli_si128(b, 8)));
        const __m128i pixels = _mm_packus_epi16(_mm_srli_epi16(sums, 8), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(pixels, opaque));
    }
#endif
    for (; i < count; ++i) {
        const std::uint16_t* left = row + 4 * columns[size_t(i)].index;
        const unsigned weight = unsigned(columns[size_t(i)].weight);
        std::uint32_t pixel = 0xff000000u;
        for (int c = 0; c < 3; ++c)
            pixel |= ((left[c] * (256 - weight) + left[c + 4] * weight) >> 8) << (8 * c);
        out[i] = pixel;
    }
}

} // namespace

bool canScalePicture(const QImage& picture, double scale)
{
    if (picture.isNull() || picture.format() != QImage::Format_RGB32 || !(scale > 0) || scale == 1)
        return false;
    const double step = 1 / scale * kFixedOne;
    return step <= 2 * kFixedOne;
}

void scalePicture(
    QImage& frame, const QRect& area, const QImage& picture, const QRect& bounds, const QTransform& toFrame)
{
    const QRect target = area & frame.rect();
    const QRect source = bounds & picture.rect();
    if (target.isEmpty() || source.isEmpty() || toFrame.type() != QTransform::TxScale
        || toFrame.m11() != toFrame.m22() || !canScalePicture(picture, toFrame.m11()))
        return;
    const Mapping mapping = paintersMapping(toFrame);

    // Every row samples the same columns.
    std::vector<Column> columns(size_t(target.width()));
    int position = 0;
    for (int i = 0; i < target.width(); ++i) {
        position = columnPosition(mapping, target.left(), i, position);
        columns[size_t(i)].index = position >> 16;
        columns[size_t(i)].weight = (position & 0xffff) >> 8;
    }
    const int lowest = columns.front().index;
    const int highest = columns.back().index + 1;
    std::vector<std::uint16_t> weights(columns.size() * 8);
    for (size_t i = 0; i < columns.size(); ++i) {
        columns[i].index -= lowest;
        std::fill_n(weights.begin() + std::ptrdiff_t(8 * i), 4, std::uint16_t(256 - columns[i].weight));
        std::fill_n(weights.begin() + std::ptrdiff_t(8 * i + 4), 4, std::uint16_t(columns[i].weight));
    }

    // The picture columns lowest … highest, those beyond the bounds standing in for the edge's,
    // read from two rows.
    const int span = highest - lowest + 1;
    const int inside = std::max(lowest, source.left());
    const int insideEnd = std::min(highest, source.right()) + 1;
    std::vector<std::uint16_t> mixed(size_t(span) * 4 + 8);
    for (int y = target.top(); y <= target.bottom(); ++y) {
        int top = rowPosition(mapping, y);
        const int weight = (top & 0xffff) >> 8;
        top >>= 16;
        int bottom = 0;
        neighbours(source.top(), source.bottom(), top, bottom);
        const auto* topRow = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(top));
        const auto* bottomRow = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(bottom));
        for (int x = lowest; x < std::min(inside, highest + 1); ++x)
            mixRows(topRow + source.left(), bottomRow + source.left(), 1, weight,
                mixed.data() + 4 * (x - lowest));
        if (insideEnd > inside)
            mixRows(topRow + inside, bottomRow + inside, insideEnd - inside, weight,
                mixed.data() + 4 * (inside - lowest));
        for (int x = std::max(insideEnd, lowest); x <= highest; ++x)
            mixRows(topRow + source.right(), bottomRow + source.right(), 1, weight,
                mixed.data() + 4 * (x - lowest));
        mixColumns(mixed.data(), columns, weights,
            reinterpret_cast<std::uint32_t*>(frame.scanLine(y)) + target.left());
    }
}

} // namespace tavelo
