#include "media/YuvConversion.h"

#include "core/ProcessorFeatures.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(TAVELO_AVX2)
#include <immintrin.h>
#endif

namespace tavelo {

namespace {

// BT.709 limited range in 15-bit fixed point, so that every coefficient fits the 16-bit lanes of
// the vector code: Y from one pixel, Cb and Cr from the sum of a 2 × 2 block (hence two more bits
// of shift). The vector and the plain code do the same integer arithmetic, so they agree exactly.
constexpr int kFixed = 15;
constexpr int fixed(double value)
{
    return int(value * (1 << kFixed) + (value < 0 ? -0.5 : 0.5));
}
constexpr int kYR = fixed(0.2126 * 219 / 255), kYG = fixed(0.7152 * 219 / 255),
              kYB = fixed(0.0722 * 219 / 255);
constexpr int kUR = fixed(-0.2126 / 1.8556 * 224 / 255), kUG = fixed(-0.7152 / 1.8556 * 224 / 255),
              kUB = fixed(0.5 * 224 / 255);
constexpr int kVR = fixed(0.5 * 224 / 255), kVG = fixed(-0.7152 / 1.5748 * 224 / 255),
              kVB = fixed(-0.0722 / 1.5748 * 224 / 255);
constexpr int kLumaOffset = (16 << kFixed) + (1 << (kFixed - 1));
constexpr int kChromaOffset = (128 << (kFixed + 2)) + (1 << (kFixed + 1));

inline int channel(std::uint32_t pixel, int shift)
{
    return int((pixel >> shift) & 0xff);
}

inline std::uint8_t luma(std::uint32_t p)
{
    return std::uint8_t(
        (kYR * channel(p, 16) + kYG * channel(p, 8) + kYB * channel(p, 0) + kLumaOffset) >> kFixed);
}

// Cb and Cr of the 2 × 2 block whose corners are a, b (top) and c, d (bottom).
inline void chroma(
    std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint8_t* u, std::uint8_t* v)
{
    const int r = channel(a, 16) + channel(b, 16) + channel(c, 16) + channel(d, 16);
    const int g = channel(a, 8) + channel(b, 8) + channel(c, 8) + channel(d, 8);
    const int bl = channel(a, 0) + channel(b, 0) + channel(c, 0) + channel(d, 0);
    *u = std::uint8_t((kUR * r + kUG * g + kUB * bl + kChromaOffset) >> (kFixed + 2));
    *v = std::uint8_t((kVR * r + kVG * g + kVB * bl + kChromaOffset) >> (kFixed + 2));
}

#if defined(__SSE2__)
// The weighted sums of two pixels or blocks whose channels (B, G, R, A) sit in the 16-bit lanes of
// `lanes`, in 32-bit lanes 0 and 2.
inline __m128i weigh(__m128i lanes, __m128i weights)
{
    const __m128i products = _mm_madd_epi16(lanes, weights);
    return _mm_add_epi32(products, _mm_srli_epi64(products, 32));
}

// Lanes 0 and 2 of `a` and of `b`, as four 32-bit lanes.
inline __m128i evenLanes(__m128i a, __m128i b)
{
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Y of four pixels as 32-bit lanes.
inline __m128i luma4(__m128i pixels, __m128i weights, __m128i offset)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i sums = evenLanes(
        weigh(_mm_unpacklo_epi8(pixels, zero), weights), weigh(_mm_unpackhi_epi8(pixels, zero), weights));
    return _mm_srai_epi32(_mm_add_epi32(sums, offset), kFixed);
}

// Y of 16 pixels.
inline void luma16(const std::uint32_t* pixels, std::uint8_t* out, __m128i weights, __m128i offset)
{
    const auto* in = reinterpret_cast<const __m128i*>(pixels);
    const __m128i a = _mm_packs_epi32(
        luma4(_mm_loadu_si128(in), weights, offset), luma4(_mm_loadu_si128(in + 1), weights, offset));
    const __m128i b = _mm_packs_epi32(
        luma4(_mm_loadu_si128(in + 2), weights, offset), luma4(_mm_loadu_si128(in + 3), weights, offset));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
}

// The channel sums of the two 2 × 2 blocks of four pixels of two rows, as 16-bit lanes B G R A B G R A.
inline __m128i blockSums(__m128i top, __m128i bottom)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i second = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    return _mm_unpacklo_epi64(
        _mm_add_epi16(first, _mm_srli_si128(first, 8)), _mm_add_epi16(second, _mm_srli_si128(second, 8)));
}

// Cb or Cr of the eight blocks of 16 pixels of two rows, from their channel sums.
inline void chroma8(const __m128i blocks[4], __m128i weights, __m128i offset, std::uint8_t* out)
{
    const __m128i a = _mm_srai_epi32(
        _mm_add_epi32(evenLanes(weigh(blocks[0], weights), weigh(blocks[1], weights)), offset), kFixed + 2);
    const __m128i b = _mm_srai_epi32(
        _mm_add_epi32(evenLanes(weigh(blocks[2], weights), weigh(blocks[3], weights)), offset), kFixed + 2);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
}
#endif

#if defined(TAVELO_AVX2)
// The same arithmetic on AVX2 registers, whose two 128-bit halves each do what one SSE2 register
// does: the low halves take pixels x … x + 15 and the high halves x + 16 … x + 31, so the results
// are those of the SSE2 code, byte for byte, for twice the pixels per step.

TAVELO_TARGET_AVX2 inline __m256i weigh(__m256i lanes, __m256i weights)
{
    const __m256i products = _mm256_madd_epi16(lanes, weights);
    return _mm256_add_epi32(products, _mm256_srli_epi64(products, 32));
}

TAVELO_TARGET_AVX2 inline __m256i evenLanes(__m256i a, __m256i b)
{
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

TAVELO_TARGET_AVX2 inline __m256i luma4(__m256i pixels, __m256i weights, __m256i offset)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sums = evenLanes(weigh(_mm256_unpacklo_epi8(pixels, zero), weights),
        weigh(_mm256_unpackhi_epi8(pixels, zero), weights));
    return _mm256_srai_epi32(_mm256_add_epi32(sums, offset), kFixed);
}

// Pixels x … x + 31 as four registers: register i holds x + 4i … x + 4i + 3 in its low half and
// x + 16 + 4i … x + 16 + 4i + 3 in its high half.
TAVELO_TARGET_AVX2 inline void load32(const std::uint32_t* pixels, __m256i out[4])
{
    const auto* in = reinterpret_cast<const __m256i*>(pixels);
    const __m256i a = _mm256_loadu_si256(in); // x … x + 7
    const __m256i b = _mm256_loadu_si256(in + 1); // x + 8 … x + 15
    const __m256i c = _mm256_loadu_si256(in + 2); // x + 16 … x + 23
    const __m256i d = _mm256_loadu_si256(in + 3); // x + 24 … x + 31
    out[0] = _mm256_permute2x128_si256(a, c, 0x20);
    out[1] = _mm256_permute2x128_si256(a, c, 0x31);
    out[2] = _mm256_permute2x128_si256(b, d, 0x20);
    out[3] = _mm256_permute2x128_si256(b, d, 0x31);
}

TAVELO_TARGET_AVX2 inline void luma32(
    const __m256i pixels[4], std::uint8_t* out, __m256i weights, __m256i offset)
{
    const __m256i a
        = _mm256_packs_epi32(luma4(pixels[0], weights, offset), luma4(pixels[1], weights, offset));
    const __m256i b
        = _mm256_packs_epi32(luma4(pixels[2], weights, offset), luma4(pixels[3], weights, offset));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(a, b));
}

TAVELO_TARGET_AVX2 inline __m256i blockSums(__m256i top, __m256i bottom)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i first
        = _mm256_add_epi16(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero));
    const __m256i second
        = _mm256_add_epi16(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero));
    return _mm256_unpacklo_epi64(_mm256_add_epi16(first, _mm256_srli_si256(first, 8)),
        _mm256_add_epi16(second, _mm256_srli_si256(second, 8)));
}

TAVELO_TARGET_AVX2 inline void chroma16(
    const __m256i blocks[4], __m256i weights, __m256i offset, std::uint8_t* out)
{
    const __m256i a = _mm256_srai_epi32(
        _mm256_add_epi32(evenLanes(weigh(blocks[0], weights), weigh(blocks[1], weights)), offset),
        kFixed + 2);
    const __m256i b = _mm256_srai_epi32(
        _mm256_add_epi32(evenLanes(weigh(blocks[2], weights), weigh(blocks[3], weights)), offset),
        kFixed + 2);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_setzero_si256());
    // Eight bytes at the bottom of each half: put them side by side.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0))));
}

// Columns 0 … columns − 1 (a multiple of 32) of a pair of rows.
TAVELO_TARGET_AVX2 void convertColumnsAvx2(const std::uint32_t* top, const std::uint32_t* bottom, bool single,
    int columns, std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* uRow, std::uint8_t* vRow)
{
    const __m256i lumaWeights
        = _mm256_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m256i uWeights
        = _mm256_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m256i vWeights
        = _mm256_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m256i lumaOffset = _mm256_set1_epi32(kLumaOffset);
    const __m256i chromaOffset = _mm256_set1_epi32(kChromaOffset);
    for (int x = 0; x < columns; x += 32) {
        __m256i upper[4];
        __m256i lower[4];
        load32(top + x, upper);
        load32(bottom + x, lower);
        luma32(upper, yTop + x, lumaWeights, lumaOffset);
        if (!single) luma32(lower, yBottom + x, lumaWeights, lumaOffset);
        __m256i blocks[4];
        for (int i = 0; i < 4; ++i)
            blocks[i] = blockSums(upper[i], lower[i]);
        chroma16(blocks, uWeights, chromaOffset, uRow + x / 2);
        chroma16(blocks, vWeights, chromaOffset, vRow + x / 2);
    }
}
#endif

} // namespace

void convertToYuv420(const QImage& image, std::uint8_t* const planes[3], const int strides[3])
{
    convertToYuv420(image, planes, strides, image.rect());
}

void convertToYuv420(
    const QImage& image, std::uint8_t* const planes[3], const int strides[3], const QRect& area)
{
    const QRect part = area & image.rect();
    if (part.isEmpty()) return;
    Q_ASSERT(part.left() % 2 == 0 && part.top() % 2 == 0);
    const int left = part.left();
    const int width = part.width();
    const int height = part.bottom() + 1;
    const int pairs = width / 2;
    // Columns done by AVX2, then by SSE2 up to `vectorColumns`, before the plain code takes over.
    int wideColumns = 0;
#if defined(TAVELO_AVX2)
    if (processorHasAvx2()) wideColumns = width / 32 * 32;
#endif
    int vectorColumns = wideColumns;
#if defined(__SSE2__)
    vectorColumns = width / 16 * 16;
    const __m128i lumaWeights = _mm_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m128i uWeights = _mm_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m128i vWeights = _mm_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m128i lumaOffset = _mm_set1_epi32(kLumaOffset);
    const __m128i chromaOffset = _mm_set1_epi32(kChromaOffset);
#endif
    for (int row = part.top(); row < height; row += 2) {
        const bool single = row + 1 == height;
        const auto* top = reinterpret_cast<const std::uint32_t*>(image.constScanLine(row)) + left;
        const auto* bottom
            = single ? top : reinterpret_cast<const std::uint32_t*>(image.constScanLine(row + 1)) + left;
        std::uint8_t* yTop = planes[0] + std::ptrdiff_t(row) * strides[0] + left;
        std::uint8_t* yBottom = yTop + strides[0];
        std::uint8_t* uRow = planes[1] + std::ptrdiff_t(row / 2) * strides[1] + left / 2;
        std::uint8_t* vRow = planes[2] + std::ptrdiff_t(row / 2) * strides[2] + left / 2;
#if defined(TAVELO_AVX2)
        if (wideColumns > 0) convertColumnsAvx2(top, bottom, single, wideColumns, yTop, yBottom, uRow, vRow);
#endif
#if defined(__SSE2__)
        for (int x = wideColumns; x < vectorColumns; x += 16) {
            luma16(top + x, yTop + x, lumaWeights, lumaOffset);
            if (!single) luma16(bottom + x, yBottom + x, lumaWeights, lumaOffset);
            __m128i blocks[4];
            for (int i = 0; i < 4; ++i)
                blocks[i] = blockSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x + 4 * i)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x + 4 * i)));
            chroma8(blocks, uWeights, chromaOffset, uRow + x / 2);
            chroma8(blocks, vWeights, chromaOffset, vRow + x / 2);
        }
#endif
        for (int x = vectorColumns; x < width; ++x) {
            yTop[x] = luma(top[x]);
            if (!single) yBottom[x] = luma(bottom[x]);
        }
        for (int cx = vectorColumns / 2; cx < pairs; ++cx)
            chroma(top[2 * cx], top[2 * cx + 1], bottom[2 * cx], bottom[2 * cx + 1], uRow + cx, vRow + cx);
        if (width % 2) {
            const int last = width - 1;
            chroma(top[last], top[last], bottom[last], bottom[last], uRow + pairs, vRow + pairs);
        }
    }
}

} // namespace tavelo
