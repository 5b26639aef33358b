#include "platform/graphics/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(ALBARO_RESAMPLE_NO_AVX2)
#include <immintrin.h>
#define ALBARO_RESAMPLE_AVX2 1
#endif

namespace platform::graphics {

namespace {

constexpr int kFixedBits = 14;
constexpr double kLobes = 3.0;

double Sinc(double x) {
    if (x == 0.0)
        return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}

double Lanczos(double x) {
    x = std::fabs(x);
    return x < kLobes ? Sinc(x) * Sinc(x / kLobes) : 0.0;
}

// For each output position: the first source index and the fixed-point weights,
// also as pairs of neighbouring weights (the even tap in the low half, an odd
// count padded with a zero weight): the loops below take two taps at a time.
// Only the positions from `offset` on that a part of the result needs are made: a
// part of a huge scaled picture costs the weights of that part.
struct Contributions {
    int taps = 0;
    int pairs = 0;
    int offset = 0;
    std::vector<int> first;
    std::vector<int16_t> weights;      // taps per output position
    std::vector<int32_t> pairWeights;  // pairs per output position

    int First(int i) const { return first[static_cast<size_t>(i - offset)]; }
    const int16_t* Weights(int i) const { return &weights[static_cast<size_t>(i - offset) * taps]; }
    const int32_t* Pairs(int i) const { return &pairWeights[static_cast<size_t>(i - offset) * pairs]; }
};

// The positions [from, to) of a scaling from srcSize to dstSize.
Contributions MakeContributions(int srcSize, int dstSize, int from, int to) {
    Contributions c;
    const double scale = static_cast<double>(srcSize) / dstSize;
    const double stretch = std::max(scale, 1.0);
    const double support = kLobes * stretch;
    c.taps = std::min(srcSize, static_cast<int>(std::ceil(support)) * 2 + 1);
    c.pairs = (c.taps + 1) / 2;
    c.offset = from;
    const int count = to - from;
    c.first.resize(static_cast<size_t>(count));
    c.weights.assign(static_cast<size_t>(count) * c.taps, 0);
    c.pairWeights.assign(static_cast<size_t>(count) * c.pairs, 0);
    std::vector<double> w(c.taps);
    for (int i = from; i < to; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        int start = static_cast<int>(std::floor(centre - support)) + 1;
        start = std::clamp(start, 0, srcSize - c.taps);
        double sum = 0;
        for (int t = 0; t < c.taps; ++t) {
            w[t] = Lanczos((start + t - centre) / stretch);
            sum += w[t];
        }
        if (sum == 0) {
            // Cannot happen for a sane filter, but never divide by it.
            w.assign(c.taps, 0.0);
            w[std::clamp(static_cast<int>(std::lround(centre)) - start, 0, c.taps - 1)] = 1.0;
            sum = 1.0;
        }
        // Fixed point with the rounding error put on the largest weight, so the weights sum to exactly one.
        int total = 0, largest = 0;
        int16_t* out = &c.weights[static_cast<size_t>(i - from) * c.taps];
        for (int t = 0; t < c.taps; ++t) {
            out[t] = static_cast<int16_t>(std::lround(w[t] / sum * (1 << kFixedBits)));
            total += out[t];
            if (out[t] > out[largest])
                largest = t;
        }
        out[largest] = static_cast<int16_t>(out[largest] + (1 << kFixedBits) - total);
        c.first[static_cast<size_t>(i - from)] = start;
        int32_t* pair = &c.pairWeights[static_cast<size_t>(i - from) * c.pairs];
        for (int k = 0; k < c.pairs; ++k) {
            const uint16_t even = static_cast<uint16_t>(out[2 * k]);
            const uint16_t odd = 2 * k + 1 < c.taps ? static_cast<uint16_t>(out[2 * k + 1]) : 0;
            pair[k] = static_cast<int32_t>(static_cast<uint32_t>(even) | (static_cast<uint32_t>(odd) << 16));
        }
    }
    return c;
}

// The weights of the last few sizes this thread scaled between: a book's pictures
// mostly share their sizes, and making the weights costs two sines a tap.
std::shared_ptr<const Contributions> ContributionsFor(int srcSize, int dstSize, int from, int to) {
    struct Entry {
        int src = 0, dst = 0, from = 0, to = 0;
        std::shared_ptr<const Contributions> value;
    };
    constexpr unsigned kKept = 4;
    thread_local Entry recent[kKept];
    thread_local unsigned next = 0;
    for (const Entry& entry : recent)
        if (entry.value && entry.src == srcSize && entry.dst == dstSize && entry.from == from && entry.to == to)
            return entry.value;
    Entry& slot = recent[next++ % kKept];
    slot = {srcSize, dstSize, from, to,
            std::make_shared<const Contributions>(MakeContributions(srcSize, dstSize, from, to))};
    return slot.value;
}

inline uint8_t ClampToByte(int32_t v) {
    v = (v + (1 << (kFixedBits - 1))) >> kFixedBits;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

#if defined(ALBARO_RESAMPLE_AVX2)
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// ---- horizontal pass -------------------------------------------------------------------

// One row of the horizontal pass: outWidth pixels from output column x0 on.
// pixels holds the source row's pixels from column firstColumn on as 32-bit
// R, G, B, 0 words, with one zero word after the last one used; dst has room
// for one byte after the row.
void HorizontalRowPlain(const uint32_t* pixels, int firstColumn, const Contributions& c, int x0, int outWidth,
                        uint8_t* dst) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (kFixedBits - 1));
    for (int x = 0; x < outWidth; ++x) {
        const uint32_t* p = pixels + (c.First(x0 + x) - firstColumn);
        const int32_t* pair = c.Pairs(x0 + x);
        __m128i sum = zero;
        for (int k = 0; k < c.pairs; ++k, p += 2) {
            // R0 R1 G0 G1 B0 B1 0 0 as 16-bit lanes, each channel's pair against the two weights.
            const __m128i both = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(p[0])),
                                                   _mm_cvtsi32_si128(static_cast<int>(p[1])));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi8(both, zero), _mm_set1_epi32(pair[k])));
        }
        sum = _mm_srai_epi32(_mm_add_epi32(sum, half), kFixedBits);
        sum = _mm_packs_epi32(sum, sum);
        const uint32_t rgb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
        // Four bytes: the fourth is the next pixel's first, written after it (the row has one to spare).
        std::memcpy(dst + 3 * x, &rgb, 4);
    }
#else
    for (int x = 0; x < outWidth; ++x) {
        const int16_t* w = c.Weights(x0 + x);
        const uint32_t* p = pixels + (c.First(x0 + x) - firstColumn);
        int32_t r = 0, g = 0, b = 0;
        for (int t = 0; t < c.taps; ++t) {
            r += w[t] * static_cast<int32_t>(p[t] & 0xFF);
            g += w[t] * static_cast<int32_t>((p[t] >> 8) & 0xFF);
            b += w[t] * static_cast<int32_t>((p[t] >> 16) & 0xFF);
        }
        dst[3 * x] = ClampToByte(r);
        dst[3 * x + 1] = ClampToByte(g);
        dst[3 * x + 2] = ClampToByte(b);
    }
#endif
}

#if defined(ALBARO_RESAMPLE_AVX2)
// The same with two output pixels at a time, one in each 128-bit half.
__attribute__((target("avx2"))) void HorizontalRowAvx2(const uint32_t* pixels, int firstColumn,
                                                         const Contributions& c, int x0, int outWidth, uint8_t* dst) {
    const __m256i half = _mm256_set1_epi32(1 << (kFixedBits - 1));
    // Within each half: R0 R1 G0 G1 B0 B1 0 0 from the bytes R0 G0 B0 0 R1 G1 B1 0.
    const __m256i interleave = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                                                0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const int pairs = c.pairs;
    int x = 0;
    for (; x + 2 <= outWidth; x += 2) {
        const uint32_t* pa = pixels + (c.First(x0 + x) - firstColumn);
        const uint32_t* pb = pixels + (c.First(x0 + x + 1) - firstColumn);
        const int32_t* wa = c.Pairs(x0 + x);
        const int32_t* wb = wa + pairs;
        __m256i sum = _mm256_setzero_si256();
        for (int k = 0; k < pairs; ++k) {
            const __m256i both = _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + 2 * k)),
                                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pa + 2 * k)));
            const __m256i weight = _mm256_set_m128i(_mm_set1_epi32(wb[k]), _mm_set1_epi32(wa[k]));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(both, interleave), weight));
        }
        sum = _mm256_srai_epi32(_mm256_add_epi32(sum, half), kFixedBits);
        // Both pixels' R, G, B, 0 as bytes in the low eight.
        __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        packed = _mm_packus_epi16(packed, packed);
        const uint64_t two = static_cast<uint64_t>(_mm_cvtsi128_si64(packed));
        const uint32_t first = static_cast<uint32_t>(two), second = static_cast<uint32_t>(two >> 32);
        std::memcpy(dst + 3 * x, &first, 4);
        std::memcpy(dst + 3 * x + 3, &second, 4);
    }
    if (x < outWidth)
        HorizontalRowPlain(pixels, firstColumn, c, x0 + x, outWidth - x, dst + 3 * x);
}
#endif

void HorizontalRow(const uint32_t* pixels, int firstColumn, const Contributions& c, int x0, int outWidth,
                   uint8_t* dst) {
#if defined(ALBARO_RESAMPLE_AVX2)
    if (HaveAvx2())
        return HorizontalRowAvx2(pixels, firstColumn, c, x0, outWidth, dst);
#endif
    HorizontalRowPlain(pixels, firstColumn, c, x0, outWidth, dst);
}

// ---- vertical pass ---------------------------------------------------------------------

// The bytes from i on of one row of the vertical pass, one at a time.
void VerticalTail(const uint8_t* const* rows, const Contributions& c, int y, size_t i, size_t bytes, uint8_t* dst) {
    const int16_t* w = c.Weights(y);
    for (; i < bytes; ++i) {
        int32_t sum = 0;
        for (int t = 0; t < c.taps; ++t)
            sum += w[t] * rows[t][i];
        dst[i] = ClampToByte(sum);
    }
}

// One row of the vertical pass from byte i on: rows[t] is the row of tap t (an
// odd count is padded with a repeat of the last row, weighted zero), bytes long.
void VerticalRowPlain(const uint8_t* const* rows, const Contributions& c, int y, size_t i, size_t bytes,
                      uint8_t* dst) {
#if defined(__SSE2__)
    const int32_t* pair = c.Pairs(y);
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (kFixedBits - 1));
    for (; i + 16 <= bytes; i += 16) {
        __m128i s0 = half, s1 = half, s2 = half, s3 = half;
        for (int k = 0; k < c.pairs; ++k) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * k] + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * k + 1] + i));
            const __m128i weight = _mm_set1_epi32(pair[k]);
            // Each byte of the upper row beside the same byte of the lower one.
            const __m128i low = _mm_unpacklo_epi8(a, b);
            const __m128i high = _mm_unpackhi_epi8(a, b);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), weight));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), weight));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), weight));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), weight));
        }
        s0 = _mm_srai_epi32(s0, kFixedBits);
        s1 = _mm_srai_epi32(s1, kFixedBits);
        s2 = _mm_srai_epi32(s2, kFixedBits);
        s3 = _mm_srai_epi32(s3, kFixedBits);
        const __m128i out = _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
#endif
    VerticalTail(rows, c, y, i, bytes, dst);
}

#if defined(ALBARO_RESAMPLE_AVX2)
// The same with 32 bytes at a time.
__attribute__((target("avx2"))) void VerticalRowAvx2(const uint8_t* const* rows, const Contributions& c, int y,
                                                       size_t bytes, uint8_t* dst) {
    const int32_t* pair = c.Pairs(y);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(1 << (kFixedBits - 1));
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i s0 = half, s1 = half, s2 = half, s3 = half;
        for (int k = 0; k < c.pairs; ++k) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * k] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * k + 1] + i));
            const __m256i weight = _mm256_set1_epi32(pair[k]);
            // Per 128-bit half, as in the plain loop; the packs below undo the halves' order.
            const __m256i low = _mm256_unpacklo_epi8(a, b);
            const __m256i high = _mm256_unpackhi_epi8(a, b);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), weight));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), weight));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), weight));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), weight));
        }
        s0 = _mm256_srai_epi32(s0, kFixedBits);
        s1 = _mm256_srai_epi32(s1, kFixedBits);
        s2 = _mm256_srai_epi32(s2, kFixedBits);
        s3 = _mm256_srai_epi32(s3, kFixedBits);
        // Lane-wise packs keep each half's 16 bytes in order within the half.
        const __m256i out = _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    }
    VerticalRowPlain(rows, c, y, i, bytes, dst);
}
#endif

void VerticalRow(const uint8_t* const* rows, const Contributions& c, int y, size_t bytes, uint8_t* dst) {
#if defined(ALBARO_RESAMPLE_AVX2)
    if (HaveAvx2())
        return VerticalRowAvx2(rows, c, y, bytes, dst);
#endif
    VerticalRowPlain(rows, c, y, 0, bytes, dst);
}

// ---- bands -----------------------------------------------------------------------------

// What every band of result rows works from.
struct Pass {
    const uint8_t* source = nullptr;
    qsizetype sourceStride = 0;
    const Contributions* horizontal = nullptr;  // null: the width stays
    const Contributions* vertical = nullptr;    // null: the height stays
    int x0 = 0, outWidth = 0, y0 = 0;
    uint8_t* result = nullptr;
    qsizetype resultStride = 0;
};

// Result rows begin to end (counted from the region's top); false when memory runs out.
bool RunBand(const Pass& pass, int begin, int end) {
    const Contributions* const horizontal = pass.horizontal;
    const Contributions* const vertical = pass.vertical;
    const size_t rowBytes = static_cast<size_t>(pass.outWidth) * 3;
    const int firstRow = vertical ? vertical->First(pass.y0 + begin) : pass.y0 + begin;

    // The horizontal pass makes each source row's part once, when the first
    // result row needs it, into a ring of as many rows as the vertical filter
    // has taps (the rows a result row draws on start no earlier than the last
    // one's). Where the width stays, rows are read from the source itself.
    const int ringRows = vertical ? vertical->taps : 1;
    const size_t stride = rowBytes + 32;  // room for the horizontal pass's spare byte
    std::unique_ptr<uint8_t[]> ring;
    std::unique_ptr<uint32_t[]> pixels;
    int firstColumn = 0, columns = 0;
    if (horizontal) {
        firstColumn = horizontal->First(pass.x0);
        // The weights never reach past the source's last column.
        columns = horizontal->First(pass.x0 + pass.outWidth - 1) + horizontal->taps - firstColumn;
        ring.reset(new (std::nothrow) uint8_t[stride * static_cast<size_t>(ringRows)]);
        pixels.reset(new (std::nothrow) uint32_t[static_cast<size_t>(columns) + 1]);
        if (!ring || !pixels)
            return false;
        pixels[static_cast<size_t>(columns)] = 0;
    }
    int madeUntil = firstRow - 1;  // the last source row made so far
    auto rowOf = [&](int y) -> const uint8_t* {
        const uint8_t* src = pass.source + static_cast<qsizetype>(y) * pass.sourceStride;
        if (!horizontal)
            return src + 3 * pass.x0;
        uint8_t* slot = &ring[stride * static_cast<size_t>((y - firstRow) % ringRows)];
        if (y > madeUntil) {
            src += 3 * firstColumn;
            uint32_t* out = pixels.get();
            for (int x = 0; x < columns; ++x, src += 3)
                out[x] = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
                         (static_cast<uint32_t>(src[2]) << 16);
            HorizontalRow(out, firstColumn, *horizontal, pass.x0, pass.outWidth, slot);
            madeUntil = y;
        }
        return slot;
    };

    if (!vertical) {
        for (int y = begin; y < end; ++y)
            std::memcpy(pass.result + static_cast<qsizetype>(y) * pass.resultStride, rowOf(pass.y0 + y), rowBytes);
        return true;
    }
    const Contributions& c = *vertical;
    std::vector<const uint8_t*> taps(static_cast<size_t>(2 * c.pairs));
    for (int y = begin; y < end; ++y) {
        const int first = c.First(pass.y0 + y);
        // Rows are made in order: a row skipped by a large reduction is never made.
        if (madeUntil < first - 1)
            madeUntil = first - 1;
        for (int t = 0; t < c.taps; ++t)
            taps[static_cast<size_t>(t)] = rowOf(first + t);
        for (int t = c.taps; t < 2 * c.pairs; ++t)
            taps[static_cast<size_t>(t)] = taps[static_cast<size_t>(c.taps - 1)];
        VerticalRow(taps.data(), c, pass.y0 + y, rowBytes, pass.result + static_cast<qsizetype>(y) * pass.resultStride);
    }
    return true;
}

// The same, for a band on a thread of its own: nothing is thrown out of it.
bool RunBandCaught(const Pass& pass, int begin, int end) noexcept {
    try {
        return RunBand(pass, begin, end);
    } catch (...) {
        return false;
    }
}

// Bands smaller than this are not worth a thread of their own.
constexpr int kMinBandRows = 64;
constexpr qsizetype kMinBandPixels = 1 << 17;

// The filter's taps for a side scaled from srcSize to dstSize (as MakeContributions counts them).
int64_t TapsFor(int srcSize, int dstSize) {
    const double stretch = std::max(static_cast<double>(srcSize) / dstSize, 1.0);
    return std::min<int64_t>(srcSize, static_cast<int64_t>(std::ceil(kLobes * stretch)) * 2 + 1);
}

}  // namespace

// ---- row by row ------------------------------------------------------------------------

// The same passes as RunBand over the whole result, fed from the decoder: each
// source row is made by the horizontal pass when it arrives (into a ring of as many
// rows as the vertical filter has taps), and a result row is made as soon as the
// last row it draws on is in.
struct RowScaler::State {
    int sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    // The part of the width x height result that is made.
    int x0 = 0, y0 = 0, outWidth = 0, endRow = 0;
    std::shared_ptr<const Contributions> horizontal, vertical;
    QImage result;
    size_t rowBytes = 0, stride = 0;
    int ringRows = 1;
    std::unique_ptr<uint8_t[]> ring;
    std::unique_ptr<uint32_t[]> pixels;
    int firstColumn = 0, columns = 0;
    int firstRow = 0;
    int pushed = 0;
    int nextOut = 0;
    std::vector<const uint8_t*> taps;

    // The source row through the horizontal pass (or as it is) into dst.
    void Make(const uint8_t* src, uint8_t* dst) {
        src += 3 * static_cast<size_t>(firstColumn);
        if (!horizontal) {
            std::memcpy(dst, src, rowBytes);
            return;
        }
        uint32_t* out = pixels.get();
        for (int x = 0; x < columns; ++x, src += 3)
            out[x] = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
                     (static_cast<uint32_t>(src[2]) << 16);
        HorizontalRow(out, firstColumn, *horizontal, x0, outWidth, dst);
    }
    uint8_t* Slot(int y) { return &ring[stride * static_cast<size_t>((y - firstRow) % ringRows)]; }
};

RowScaler::RowScaler(int sourceWidth, int sourceHeight, int width, int height, const QRect& regionIn) {
    if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1)
        return;
    const QRect whole(0, 0, width, height);
    const QRect region = regionIn.isNull() ? whole : regionIn.intersected(whole);
    if (region.isEmpty())
        return;
    try {
        auto s = std::make_unique<State>();
        s->sourceWidth = sourceWidth;
        s->sourceHeight = sourceHeight;
        s->width = width;
        s->height = height;
        s->x0 = region.left();
        s->y0 = region.top();
        s->outWidth = region.width();
        s->endRow = region.top() + region.height();
        s->nextOut = s->y0;
        if (sourceWidth != width)
            s->horizontal = ContributionsFor(sourceWidth, width, s->x0, s->x0 + s->outWidth);
        if (sourceHeight != height)
            s->vertical = ContributionsFor(sourceHeight, height, s->y0, s->endRow);
        s->rowBytes = static_cast<size_t>(s->outWidth) * 3;
        s->stride = s->rowBytes + 32;  // room for the horizontal pass's spare byte
        s->ringRows = s->vertical ? s->vertical->taps : 1;
        s->firstRow = s->vertical ? s->vertical->First(s->y0) : 0;
        s->ring.reset(new (std::nothrow) uint8_t[s->stride * static_cast<size_t>(s->ringRows)]);
        if (!s->ring)
            return;
        if (s->horizontal) {
            s->firstColumn = s->horizontal->First(s->x0);
            s->columns = s->horizontal->First(s->x0 + s->outWidth - 1) + s->horizontal->taps - s->firstColumn;
            s->pixels.reset(new (std::nothrow) uint32_t[static_cast<size_t>(s->columns) + 1]);
            if (!s->pixels)
                return;
            s->pixels[static_cast<size_t>(s->columns)] = 0;
        } else {
            s->firstColumn = s->x0;
        }
        if (s->vertical)
            s->taps.resize(static_cast<size_t>(2 * s->vertical->pairs));
        s->result = QImage(s->outWidth, region.height(), QImage::Format_RGB888);
        if (s->result.isNull())
            return;
        state_ = std::move(s);
    } catch (const std::bad_alloc&) {
        state_.reset();
    }
}

RowScaler::~RowScaler() = default;

int64_t RowScaler::MemoryFor(int sourceWidth, int sourceHeight, int width, int height, const QRect& regionIn) {
    if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1)
        return 0;
    const QRect whole(0, 0, width, height);
    const QRect region = regionIn.isNull() ? whole : regionIn.intersected(whole);
    const int64_t rowBytes = int64_t(region.width()) * 3;
    const int64_t result = ((rowBytes + 3) & ~int64_t(3)) * region.height();
    const int64_t tapsH = sourceWidth != width ? TapsFor(sourceWidth, width) : 0;
    const int64_t tapsV = sourceHeight != height ? TapsFor(sourceHeight, height) : 0;
    const int64_t ring = (rowBytes + 32) * std::max<int64_t>(1, tapsV);
    const int64_t pixels = tapsH ? (int64_t(sourceWidth) + 1) * 4 : 0;
    // The weights: a 16-bit one and half a pair a tap, and the first index, per result position made.
    const int64_t weights = int64_t(region.width()) * (tapsH * 4 + 8) + int64_t(region.height()) * (tapsV * 4 + 8);
    return result + ring + pixels + weights;
}

bool RowScaler::Valid() const { return state_ != nullptr; }

bool RowScaler::Push(const uint8_t* row) {
    State* s = state_.get();
    if (!s || !row || s->pushed >= s->sourceHeight)
        return false;
    const int y = s->pushed++;
    if (!s->vertical) {
        if (y >= s->y0 && y < s->endRow) {
            uint8_t* slot = s->ring.get();
            s->Make(row, slot);
            std::memcpy(s->result.scanLine(y - s->y0), slot, s->rowBytes);
            s->nextOut = y + 1;
        }
        return true;
    }
    const Contributions& c = *s->vertical;
    // A row before the next result row's first is never drawn on: a large
    // reduction skips it, as RunBand does; so is every row once the region is made.
    if (s->nextOut < s->endRow && y >= c.First(s->nextOut))
        s->Make(row, s->Slot(y));
    while (s->nextOut < s->endRow && c.First(s->nextOut) + c.taps - 1 <= y) {
        const int out = s->nextOut++;
        const int first = c.First(out);
        for (int t = 0; t < c.taps; ++t)
            s->taps[static_cast<size_t>(t)] = s->Slot(first + t);
        for (int t = c.taps; t < 2 * c.pairs; ++t)
            s->taps[static_cast<size_t>(t)] = s->taps[static_cast<size_t>(c.taps - 1)];
        VerticalRow(s->taps.data(), c, out, s->rowBytes, s->result.scanLine(out - s->y0));
    }
    return true;
}

bool RowScaler::Complete() const { return state_ && state_->pushed == state_->sourceHeight && state_->nextOut == state_->endRow; }

QImage RowScaler::Result() const { return Complete() ? state_->result : QImage(); }

QImage ResampleRGB(const QImage& source, int width, int height, int threads) {
    if (source.isNull() || width < 1 || height < 1)
        return {};
    if (source.width() == width && source.height() == height)
        return source.format() == QImage::Format_RGB888 ? source.copy() : source.convertToFormat(QImage::Format_RGB888);
    return ResampleRGBRegion(source, width, height, QRect(0, 0, width, height), threads);
}

QImage ResampleRGBRegion(const QImage& sourceIn, int width, int height, const QRect& regionIn, int threads) {
    if (sourceIn.isNull() || width < 1 || height < 1)
        return {};
    const QRect region = regionIn.intersected(QRect(0, 0, width, height));
    if (region.isEmpty())
        return {};
    const QImage source = sourceIn.format() == QImage::Format_RGB888 ? sourceIn
                                                                      : sourceIn.convertToFormat(QImage::Format_RGB888);
    if (source.isNull())
        return {};
    const int sw = source.width(), sh = source.height();
    if (sw == width && sh == height)
        return source.copy(region);

    // A side that keeps its length is copied: its weights would be exactly one
    // on the pixel itself and zero beside it.
    const std::shared_ptr<const Contributions> horizontal =
        sw != width ? ContributionsFor(sw, width, region.left(), region.left() + region.width()) : nullptr;
    const std::shared_ptr<const Contributions> vertical =
        sh != height ? ContributionsFor(sh, height, region.top(), region.top() + region.height()) : nullptr;

    QImage result(region.width(), region.height(), QImage::Format_RGB888);
    if (result.isNull())
        return {};
    Pass pass;
    pass.source = source.constBits();
    pass.sourceStride = source.bytesPerLine();
    pass.horizontal = horizontal.get();
    pass.vertical = vertical.get();
    pass.x0 = region.left();
    pass.outWidth = region.width();
    pass.y0 = region.top();
    pass.result = result.bits();
    pass.resultStride = result.bytesPerLine();

    const int rows = region.height();
    int bands = std::clamp(threads, 1, std::max(1, rows / kMinBandRows));
    bands = static_cast<int>(std::min<qsizetype>(
        bands, std::max<qsizetype>(1, static_cast<qsizetype>(rows) * region.width() / kMinBandPixels)));
    if (bands == 1)
        return RunBandCaught(pass, 0, rows) ? result : QImage();

    // The first band on this thread, the others each on a thread of their own
    // (or here as well, should a thread not start). Each band makes the
    // horizontal pass of the few source rows it shares with its neighbours again.
    std::vector<char> done(static_cast<size_t>(bands), 0);
    std::vector<std::thread> helpers;
    std::vector<int> here{0};
    auto bandBegin = [&](int b) { return static_cast<int>(static_cast<int64_t>(rows) * b / bands); };
    for (int b = 1; b < bands; ++b) {
        try {
            helpers.emplace_back([&, b] { done[static_cast<size_t>(b)] = RunBandCaught(pass, bandBegin(b), bandBegin(b + 1)); });
        } catch (...) {
            here.push_back(b);
        }
    }
    for (int b : here)
        done[static_cast<size_t>(b)] = RunBandCaught(pass, bandBegin(b), bandBegin(b + 1));
    for (std::thread& helper : helpers)
        helper.join();
    return std::all_of(done.begin(), done.end(), [](char ok) { return ok != 0; }) ? result : QImage();
}

}  // namespace platform::graphics
