// unfilter.cpp -- undoing the PNG row filters, the hottest loop of decoding
//
// Each filter predicts a byte from its left neighbour a (the same byte of the
// previous pixel), the byte above b and the byte above-left c, and the file
// stores the difference.  The left neighbour is the byte that lies bpp bytes
// back, so the loops are instantiated once per bytes-per-pixel (1, 2, 3, 4,
// 6 or 8 in PNG; every value up to 8 is instantiated): with bpp a constant the
// compiler keeps a pixel's a and c in registers instead of reloading the byte
// it has just stored, and unrolls the work over one pixel.
//
// Row lengths: for pixels of 8 bits or more a row is a whole number of
// pixels; below 8 bits bpp is 1.  So every loop below steps over whole pixels
// and needs no tail.
//
// On the first row of a pass the previous row is all zeros: Up adds nothing,
// Average adds half the left neighbour, and Paeth's predictor is always the
// left neighbour, which is Sub.  The reader knows when prev_row has just been
// cleared, and picks those reduced loops once for the row.
//
// Divisions: the plain loops; the SSE2 loops (the x86-64 baseline); the
// SSE4.1 and AVX2 Paeth; the SSE4.1 and AVX2 Average and Sub, the AVX2 Up,
// the SSE4.1 Paeth of 1-byte pixels; the table of the loops by tier, bytes
// per pixel and filter type (core/cpu.h); the row entry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/core.h"
#include "core/cpu.h"
#include "core/predict.h"
#include "core/messages.h"
#include "read/read.h"

#if LUMO_X86_KERNELS
#include <immintrin.h>
#endif

namespace lumo::detail {

namespace {

// ---- plain ------------------------------------------------------------------

using RowFn = void (*)(lumo_bytep row, const lumo_byte *prev, size_t n);

template <unsigned BPP>
void unfilter_sub(lumo_bytep row, const lumo_byte *, size_t n) {
    lumo_byte a[BPP];
    for (unsigned k = 0; k < BPP; ++k) a[k] = row[k];
    for (size_t i = BPP; i < n; i += BPP)
        for (unsigned k = 0; k < BPP; ++k) row[i + k] = a[k] = lumo_byte(row[i + k] + a[k]);
}

void unfilter_up(lumo_bytep row, const lumo_byte *prev, size_t n) {
    for (size_t i = 0; i < n; ++i) row[i] = lumo_byte(row[i] + prev[i]);
}

void unfilter_none(lumo_bytep, const lumo_byte *, size_t) {}

template <unsigned BPP>
void unfilter_avg(lumo_bytep row, const lumo_byte *prev, size_t n) {
    unsigned a[BPP];
    for (unsigned k = 0; k < BPP; ++k)
        row[k] = lumo_byte(a[k] = lumo_byte(row[k] + average_predictor(prev[k], 0)));
    for (size_t i = BPP; i < n; i += BPP)
        for (unsigned k = 0; k < BPP; ++k)
            row[i + k] =
                lumo_byte(a[k] = lumo_byte(row[i + k] + average_predictor(prev[i + k], a[k])));
}

template <unsigned BPP>
void unfilter_avg_first(lumo_bytep row, const lumo_byte *, size_t n) {
    unsigned a[BPP];
    for (unsigned k = 0; k < BPP; ++k) a[k] = row[k];
    for (size_t i = BPP; i < n; i += BPP)
        for (unsigned k = 0; k < BPP; ++k)
            row[i + k] = lumo_byte(a[k] = lumo_byte(row[i + k] + average_predictor(a[k], 0)));
}

template <unsigned BPP>
void unfilter_paeth(lumo_bytep row, const lumo_byte *prev, size_t n) {
    int a[BPP], c[BPP];
    for (unsigned k = 0; k < BPP; ++k) {
        c[k] = prev[k];
        row[k] = lumo_byte(a[k] = lumo_byte(row[k] + c[k]));
    }
    for (size_t i = BPP; i < n; i += BPP)
        for (unsigned k = 0; k < BPP; ++k) {
            const int b = prev[i + k];
            row[i + k] = lumo_byte(a[k] = lumo_byte(row[i + k] + paeth_predictor(a[k], b, c[k])));
            c[k] = b;
        }
}

// ---- SSE2 -------------------------------------------------------------------

#if LUMO_X86_KERNELS
// Pixels of 2 to 8 bytes: one pixel per step in a vector register.  The work
// stays serial (each pixel needs its decoded left neighbour), but all the
// pixel's bytes are done at once, and Paeth's three distances and two
// selections become a handful of 16-bit lane operations without branches.
//
// Pixels of 2, 3 and 6 bytes are loaded as 4, 4 and 8 whenever the row has
// that many bytes left: the extra bytes belong to the next pixel, are not
// yet decoded, and their lanes are computed and thrown away.  Only the pixel's own
// bytes are stored.  The last pixel is loaded exactly.
template <unsigned BPP, bool Wide>
inline __m128i load_pixel(const lumo_byte *p) {
    constexpr unsigned L = Wide ? (BPP <= 4 ? 4 : 8) : BPP;
    if constexpr (L == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(static_cast<int>(v));
    } else if constexpr (L == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    } else {
        uint64_t v = 0;
        std::memcpy(&v, p, BPP);
        return _mm_cvtsi64_si128(static_cast<long long>(v));
    }
}

// Only the pixel's own bytes are stored (the next ones are not decoded
// yet), as whole 4-, 2- and 1-byte pieces from a general register: a
// byte-count copy goes through the stack, and the next pixel would wait for
// that store to be read back.
template <unsigned BPP>
inline void store_pixel(lumo_bytep p, __m128i v) {
    if constexpr (BPP == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    } else {
        uint64_t bits = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
        if constexpr (BPP >= 4) {
            const uint32_t w = static_cast<uint32_t>(bits);
            std::memcpy(p, &w, 4);
            p += 4;
            bits >>= 32;
        }
        if constexpr (BPP % 4 >= 2) {
            const uint16_t h = static_cast<uint16_t>(bits);
            std::memcpy(p, &h, 2);
            p += 2;
            bits >>= 16;
        }
        if constexpr (BPP % 2 == 1) *p = static_cast<lumo_byte>(bits);
    }
}

// Runs step<wide>(i) for every pixel after the first: wide loads while the
// row holds a whole wide load from i on, then exact ones.
template <unsigned BPP, class Step>
inline void for_each_pixel(size_t n, Step &&step) {
    constexpr size_t L = BPP <= 4 ? 4 : 8;
    size_t i = BPP;
    for (; i + L <= n; i += BPP) step(i, std::true_type{});
    for (; i < n; i += BPP) step(i, std::false_type{});
}

template <unsigned BPP>
void sse_sub(lumo_bytep row, const lumo_byte *, size_t n) {
    __m128i a = load_pixel<BPP, false>(row);
    for_each_pixel<BPP>(n, [&](size_t i, auto wide) {
        a = _mm_add_epi8(a, load_pixel<BPP, decltype(wide)::value>(row + i));
        store_pixel<BPP>(row + i, a);
    });
}

// Average in 16-bit lanes: a + b cannot overflow there, so the floor of the
// mean is one shift, and the next pixel waits on an add, a shift and the
// add of the filtered byte (a byte add: the high bytes are all zero).
template <unsigned BPP>
void sse_avg(lumo_bytep row, const lumo_byte *prev, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a =
        _mm_add_epi8(load_pixel<BPP, false>(row), average_epu8(zero, load_pixel<BPP, false>(prev)));
    store_pixel<BPP>(row, a);
    a = _mm_unpacklo_epi8(a, zero);
    for_each_pixel<BPP>(n, [&](size_t i, auto wide) {
        constexpr bool W = decltype(wide)::value;
        const __m128i b = _mm_unpacklo_epi8(load_pixel<BPP, W>(prev + i), zero);
        const __m128i x = _mm_unpacklo_epi8(load_pixel<BPP, W>(row + i), zero);
        a = _mm_add_epi8(x, average_epi16(a, b));
        store_pixel<BPP>(row + i, _mm_packus_epi16(a, zero));
    });
}

template <unsigned BPP>
void sse_avg_first(lumo_bytep row, const lumo_byte *, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = load_pixel<BPP, false>(row);
    for_each_pixel<BPP>(n, [&](size_t i, auto wide) {
        a = _mm_add_epi8(load_pixel<BPP, decltype(wide)::value>(row + i), average_epu8(a, zero));
        store_pixel<BPP>(row + i, a);
    });
}

template <unsigned BPP>
void sse_paeth(lumo_bytep row, const lumo_byte *prev, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i c = _mm_unpacklo_epi8(load_pixel<BPP, false>(prev), zero);
    __m128i a8 = _mm_add_epi8(load_pixel<BPP, false>(row), load_pixel<BPP, false>(prev));
    store_pixel<BPP>(row, a8);
    __m128i a = _mm_unpacklo_epi8(a8, zero);
    const __m128i low_bytes = _mm_set1_epi16(0xff);
    for_each_pixel<BPP>(n, [&](size_t i, auto wide) {
        constexpr bool W = decltype(wide)::value;
        const __m128i b = _mm_unpacklo_epi8(load_pixel<BPP, W>(prev + i), zero);
        const __m128i predictor = paeth_epi16(a, b, c);
        // The sum stays in 16-bit lanes, masked to a byte: the next pixel
        // waits on one add and one and, not on a pack and an unpack.
        const __m128i x = _mm_unpacklo_epi8(load_pixel<BPP, W>(row + i), zero);
        a = _mm_and_si128(_mm_add_epi16(x, predictor), low_bytes);
        store_pixel<BPP>(row + i, _mm_packus_epi16(a, zero));
        c = b;
    });
}

// ---- SSE4.1 and AVX2 ---------------------------------------------------------

// With SSE4.1's byte blend the chain from one pixel to the next is three
// operations: a comparison of a, a blend, a blend.  Everything Paeth's two
// questions need from b and c, and the sums x + b and x + c, do not depend
// on the left neighbour and are made beforehand, so that a enters the
// questions only through comparisons with values at hand.  With s = c - b
// (so pa = |s|) and d = 2c - b, where pc = |a + b - 2c| = |a - d|:
//
//   not a:   pb < pa or pc < pa, that is, a lies strictly inside
//            (c - |s|, c + |s|) or (d - |s|, d + |s|).  d is c + s, so the
//            two intervals overlap and make one: (b, 3c - 2b) when s > 0,
//            (3c - 2b, b) when s < 0, and nothing when s = 0 (pa = 0 is
//            never beaten).  Two comparisons of a with the ends, and an and.
//   c, not b: pc < pb, a strictly nearer d than c.  The midpoint of c and d
//            is m / 2 with m = 3c - b, and d lies above c exactly when
//            s > 0, so the question is 2a > m when s > 0 (a > floor(m / 2)
//            for a whole number a) and 2a < m when s < 0 (the opposite of
//            a > floor((m - 1) / 2)).  One comparison with a split point
//            made beforehand answers both, and where s < 0 the two sums
//            trade places before the blend instead of the answer being
//            turned round after it.  (When s = 0 the answer does not
//            matter: a is taken.)
//
// All values stay within -510..765, well inside 16-bit lanes.
//
// The pixel is decoded from its filtered bytes x and the bytes above b (both
// in 16-bit lanes), into a; c becomes b for the next pixel.
#define LUMO_PAETH41 LUMO_TARGET_SSE41 __attribute__((always_inline)) inline

LUMO_PAETH41 void paeth41_decode(__m128i x, __m128i b, __m128i &a, __m128i &c) {
    // Byte adds: the lanes' high bytes stay zero.
    const __m128i xa = _mm_add_epi8(x, a);
    const __m128i xb = _mm_add_epi8(x, b);
    const __m128i xc = _mm_add_epi8(x, c);
    const __m128i s = _mm_sub_epi16(c, b);
    const __m128i d = _mm_add_epi16(c, s);
    const __m128i far_end = _mm_add_epi16(d, s);  // 3c - 2b
    // All ones, -1 as a number, where d lies below c.
    const __m128i d_below = _mm_cmpgt_epi16(_mm_setzero_si128(), s);
    const __m128i split = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(d, c), d_below), 1);
    const __m128i past_split = _mm_blendv_epi8(xc, xb, d_below);
    const __m128i short_of_split = _mm_blendv_epi8(xb, xc, d_below);
    const __m128i not_a = _mm_and_si128(_mm_cmpgt_epi16(a, _mm_min_epi16(b, far_end)),
                                        _mm_cmpgt_epi16(_mm_max_epi16(b, far_end), a));
    const __m128i b_or_c = _mm_blendv_epi8(short_of_split, past_split, _mm_cmpgt_epi16(a, split));
    a = _mm_blendv_epi8(xa, b_or_c, not_a);
    c = b;
}

template <unsigned BPP, bool Wide>
LUMO_PAETH41 __m128i paeth41_load(const lumo_byte *p) {
    return _mm_cvtepu8_epi16(load_pixel<BPP, Wide>(p));
}

// A whole wide load's bytes: 4 for pixels of up to 4 bytes, else 8.
template <unsigned BPP>
LUMO_PAETH41 void store_wide(lumo_bytep p, __m128i v) {
    if constexpr (BPP <= 4) {
        const uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
        std::memcpy(p, &w, 4);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    }
}

// ---- flat spans of the row above ----
//
// Where a pixel's bytes above equal the bytes above-left (b == c in every
// byte), pa = |b - c| is zero, no distance is smaller, and Paeth predicts
// a, the left neighbour, whatever a is: that pixel is a Sub pixel.  Diagrams
// and screenshots have long runs of such pixels under a flat row, and over a
// run Sub needs no serial chain: within a vector of S = 16 / bpp * bpp bytes
// each pixel is its filtered bytes plus all the filtered pixels before it in
// the vector (a prefix sum, by shifts of bpp, 2bpp, 4bpp bytes) plus the
// pixel decoded just before the vector.  So a run costs an add and a shuffle
// of the carried pixel per vector instead of a Paeth step per pixel.
//
// The serial loop looks at the R bytes above from its pixel on: where the
// first S of them are flat, a span begins; otherwise it runs on to the last
// pixel among them that is not flat before looking again.  A flat vector
// lying wholly between two pixels of those R bytes that are not flat goes
// the serial way, which diagrams do not notice; photos, where the answer is
// almost always no, pay for one look (a few loads and compares, beside the
// chain, and a branch that predicts well) every R bytes.

// The bytes above from p on that are not flat (prev[j] != prev[j - bpp]),
// as a bit mask over the whole pixels of R bytes (16 to 64): zero where
// those bytes are flat.  Needs p - bpp >= prev and p + R <= prev + n.
template <unsigned BPP, unsigned R = 16>
LUMO_PAETH41 uint64_t above_not_flat(const lumo_byte *p) {
    constexpr unsigned bytes = R / BPP * BPP;
    constexpr uint64_t all = bytes == 64 ? ~uint64_t(0) : (uint64_t(1) << bytes) - 1;
    uint64_t equal = 0;
    for (unsigned k = 0; k < R; k += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k - BPP));
        equal |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, left)))) << k;
    }
    return ~equal & all;
}

// Sixteen shuffle indices that repeat the pixel at byte `from` across the
// vector's S bytes (bytes past S are zeroed; they are not stored).
template <unsigned BPP>
LUMO_PAETH41 __m128i spread_pixel_at(unsigned from) {
    constexpr unsigned S = 16 / BPP * BPP;
    alignas(16) lumo_byte idx[16];
    for (unsigned j = 0; j < 16; ++j) idx[j] = lumo_byte(j < S ? from + j % BPP : 0x80);
    return _mm_load_si128(reinterpret_cast<const __m128i *>(idx));
}

// Sub over the S bytes of v, given the decoded pixel before them spread
// over the vector.
template <unsigned BPP>
LUMO_PAETH41 __m128i sub_vector(__m128i v, __m128i left) {
    constexpr unsigned S = 16 / BPP * BPP;
    v = _mm_add_epi8(v, _mm_slli_si128(v, BPP));
    if constexpr (2 * BPP < S) v = _mm_add_epi8(v, _mm_slli_si128(v, 2 * BPP));
    if constexpr (4 * BPP < S) v = _mm_add_epi8(v, _mm_slli_si128(v, 4 * BPP));
    if constexpr (8 * BPP < S) v = _mm_add_epi8(v, _mm_slli_si128(v, 8 * BPP));
    return _mm_add_epi8(v, left);
}

// ---- flat spans 64 bytes a vector (the AVX-512 tier) ----
//
// The same prefix sum over S = 64 / bpp * bpp bytes: five shifts at most,
// and one add carried from one vector to the next, for four times the
// bytes of a 16-byte vector.  The shifts and spreads are byte permutes
// (VBMI).  It is a function of its own, not inlined: the loops that call it
// are compiled for SSE4.1 (the whole loop flattened into the AVX-512 one
// measured no faster).

// Byte j of the result is byte j - shift of v, or zero where j < shift.
template <unsigned Shift>
LUMO_TARGET_AVX512 inline __m512i bytes_up(__m512i v) {
    if constexpr (Shift % 4 == 0) {
        return _mm512_maskz_alignr_epi32(0xffff, v, _mm512_setzero_si512(), 16 - Shift / 4);
    } else {
        const __m512i from = _mm512_sub_epi8(
            _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                            45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                            27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                            9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
            _mm512_set1_epi8(char(Shift)));
        return _mm512_maskz_permutexvar_epi8(~__mmask64(0) << Shift, from, v);
    }
}

template <unsigned BPP, unsigned Shift = BPP>
LUMO_TARGET_AVX512 inline __m512i prefix_sum_wide(__m512i v) {
    constexpr unsigned S = 64 / BPP * BPP;
    if constexpr (Shift >= S) {
        return v;
    } else {
        return prefix_sum_wide<BPP, 2 * Shift>(_mm512_add_epi8(v, bytes_up<Shift>(v)));
    }
}

// Indices that repeat the first pixel over the vector; plus a pixel's
// offset, that pixel.
template <unsigned BPP>
LUMO_TARGET_AVX512 inline __m512i spread_wide_first() {
    alignas(64) lumo_byte idx[64];
    for (unsigned j = 0; j < 64; ++j) idx[j] = lumo_byte(j % BPP);
    return _mm512_load_si512(idx);
}

// The bytes above from p on that are flat, counted in whole pixels, at most
// S (p - bpp >= prev, p + 64 <= prev + n).
template <unsigned BPP>
LUMO_TARGET_AVX512 inline unsigned flat_bytes_wide(const lumo_byte *p) {
    constexpr unsigned S = 64 / BPP * BPP;
    const __m512i here = _mm512_loadu_si512(p);
    const __m512i left = _mm512_loadu_si512(p - BPP);
    const uint64_t differ = ~uint64_t(_mm512_cmpeq_epi8_mask(here, left));
    const unsigned first = differ == 0 ? 64 : unsigned(__builtin_ctzll(differ));
    return first >= S ? S : first / BPP * BPP;
}

// Decodes the span from pixel i on, 64-byte vectors at a time, while the
// row holds a whole vector: a vector whose bytes above are flat for only
// part of it decodes that part and ends the span.  Returns where it
// stopped.  Entry: the 16-byte loop's first vector above is flat
// (prev[i..i+16/bpp*bpp)), i + 64 <= n, and `first` holds
// row[i..i+16) as filtered.  `left` carries the decoded pixel before the
// vector, spread as the 16-byte loop spreads it, in and out.
template <unsigned BPP>
LUMO_TARGET_AVX512 __attribute__((noinline)) size_t flat_span_wide(lumo_bytep row,
                                                                   const lumo_byte *prev,
                                                                   size_t i, size_t n,
                                                                   __m128i first, __m128i &left) {
    constexpr unsigned S = 64 / BPP * BPP;
    constexpr __mmask64 in_s = S == 64 ? ~__mmask64(0) : (__mmask64(1) << S) - 1;
    const __m512i spread_first = spread_wide_first<BPP>();
    __m512i carry = _mm512_maskz_permutexvar_epi8(in_s, spread_first, _mm512_zextsi128_si512(left));
    __m512i v = _mm512_loadu_si512(row + i);
    v = _mm512_mask_blend_epi8(0xffff, v, _mm512_zextsi128_si512(first));
    unsigned flat = flat_bytes_wide<BPP>(prev + i);
    for (;;) {
        const __m512i sums = prefix_sum_wide<BPP>(v);
        const __m512i out = _mm512_add_epi8(sums, carry);
        const size_t j = i + flat;
        unsigned next_flat = 0;
        if (flat == S && j + 64 <= n) next_flat = flat_bytes_wide<BPP>(prev + j);
        __m512i next = _mm512_setzero_si512();
        if (next_flat != 0) next = _mm512_loadu_si512(row + j);
        // While the span goes on, the bytes past S land on the next vector,
        // already loaded; at its end, those past the span get their
        // filtered values back.
        const __mmask64 decoded = flat == 64 ? ~__mmask64(0) : (__mmask64(1) << flat) - 1;
        _mm512_storeu_si512(row + i,
                            next_flat != 0 ? out : _mm512_mask_blend_epi8(decoded, v, out));
        const __m512i last = _mm512_add_epi8(spread_first, _mm512_set1_epi8(char(flat - BPP)));
        carry = _mm512_add_epi8(carry, _mm512_maskz_permutexvar_epi8(in_s, last, sums));
        i = j;
        if (next_flat == 0) break;
        v = next;
        flat = next_flat;
    }
    // The 16-byte loop keeps its bytes past its own S at zero.
    constexpr unsigned S16 = 16 / BPP * BPP;
    left = _mm_maskz_mov_epi8(__mmask16((1u << S16) - 1),
                              _mm512_maskz_extracti32x4_epi32(0xf, carry, 0));
    return i;
}

// Decodes the vectors of flat bytes above from pixel i on, while the row
// holds a whole vector and the bytes above stay flat; returns where it
// stopped, with a the last pixel decoded.  Entry: prev[i..i+S) is flat,
// i + 16 <= n, and x holds row[i..i+L) as filtered, for the serial loop's
// wide store may have put a byte of its pixel's lanes over row[i] (L is the
// serial loop's wide load).  Each vector is stored whole; the bytes past S
// get their filtered values back, and the next vector is loaded before the
// store that reaches its first byte.
template <unsigned BPP, bool Wide>
LUMO_PAETH41 size_t flat_span(lumo_bytep row, const lumo_byte *prev, size_t i, size_t n, __m128i x,
                              __m128i &a) {
    constexpr unsigned S = 16 / BPP * BPP;
    constexpr size_t L = BPP <= 4 ? 4 : 8;
    const __m128i zero = _mm_setzero_si128();
    const __m128i spread_last = spread_pixel_at<BPP>(S - BPP);
    const __m128i beyond = _mm_cmpeq_epi8(spread_pixel_at<BPP>(0), _mm_set1_epi8(-128));
    __m128i left = _mm_shuffle_epi8(_mm_packus_epi16(a, zero), spread_pixel_at<BPP>(0));
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
    v = _mm_blend_epi16(v, _mm_packus_epi16(x, zero), L == 4 ? 0x3 : 0xf);
    if constexpr (Wide) {
        // Spans go 64 bytes a vector where the row has room for one; near
        // the row's end, what is left goes on below if its first vector is
        // flat.
        if (i + 64 <= n) {
            i = flat_span_wide<BPP>(row, prev, i, n, v, left);
            if (i + 16 > n || above_not_flat<BPP>(prev + i) != 0) {
                a = _mm_cvtepu8_epi16(left);
                return i;
            }
            v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        }
    }
    // The carried pixel grows by the last pixel of each vector's prefix
    // sum, spread the same way: one add from one vector to the next.  While
    // the span goes on, a vector's bytes past S land on the next vector,
    // already loaded, whose own store puts them right.
    for (;;) {
        const __m128i sums = sub_vector<BPP>(v, zero);
        const __m128i out = _mm_add_epi8(sums, left);
        const size_t j = i + S;
        const bool more = j + 16 <= n && above_not_flat<BPP>(prev + j) == 0;
        __m128i next = zero;
        if (more) next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + j));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i),
                         more ? out : _mm_blendv_epi8(out, v, beyond));
        left = _mm_add_epi8(left, _mm_shuffle_epi8(sums, spread_last));
        i = j;
        if (!more) break;
        v = next;
    }
    a = _mm_cvtepu8_epi16(left);
    return i;
}

// While the next pixel's wide load still fits in the row, its filtered
// bytes are loaded before this pixel is stored, and this pixel is stored
// as a whole wide piece: the extra bytes land on the next pixel, already
// read, and its own store puts them right.  That is one vector store in
// place of three pieces from a general register (for 3-byte pixels).  Past
// that point the pixels are stored exactly, and never beyond the row.
// Where the bytes above turn flat, the flat spans above take over.
template <unsigned BPP, bool Wide = false>
LUMO_PAETH41 void paeth41_row(lumo_bytep row, const lumo_byte *prev, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i c = paeth41_load<BPP, false>(prev);
    const __m128i a8 = _mm_add_epi8(load_pixel<BPP, false>(row), load_pixel<BPP, false>(prev));
    store_pixel<BPP>(row, a8);
    __m128i a = _mm_cvtepu8_epi16(a8);
    constexpr size_t L = BPP <= 4 ? 4 : 8;
    size_t i = BPP;
    __m128i x = zero;
    if (i + L <= n) x = paeth41_load<BPP, true>(row + i);
    // How far ahead to look at the bytes above: with the chain as short as
    // it is, asking once a vector costs photos 4 to 15% (the more, the
    // larger the pixel); asking once every 64 bytes costs them 0 to 1%
    // (6% for 6-byte pixels), and diagrams lose nothing by it.
    constexpr unsigned R = 64;
    constexpr uint64_t first_vector = (uint64_t(1) << (16 / BPP * BPP)) - 1;
    while (i + BPP + L <= n) {
        size_t last = n - BPP - L;  // the last pixel to decode before asking again
        if (i + R <= n) {
            const uint64_t not_flat = above_not_flat<BPP, R>(prev + i);
            if ((not_flat & first_vector) == 0) {
                // c needs no update: over the span the bytes above repeat it.
                i = flat_span<BPP, Wide>(row, prev, i, n, x, a);
                if (i + L <= n) x = paeth41_load<BPP, true>(row + i);
                continue;
            }
            // Up to the last pixel among them that is not flat, decode
            // without looking again (on photos, one look per R bytes, not
            // per pixel): a flat vector can only begin after it, or lie
            // wholly between two such pixels.
            const size_t upto = i + (63u - unsigned(__builtin_clzll(not_flat))) / BPP * BPP;
            if (upto < last) last = upto;
        }
        for (; i <= last; i += BPP) {
            const __m128i next = paeth41_load<BPP, true>(row + i + BPP);
            paeth41_decode(x, paeth41_load<BPP, true>(prev + i), a, c);
            store_wide<BPP>(row + i, _mm_packus_epi16(a, zero));
            x = next;
        }
    }
    // Here x holds row[i..i+L) whenever that fits.
    if (i + L <= n) {
        paeth41_decode(x, paeth41_load<BPP, true>(prev + i), a, c);
        store_pixel<BPP>(row + i, _mm_packus_epi16(a, zero));
        i += BPP;
    }
    for (; i < n; i += BPP) {
        paeth41_decode(paeth41_load<BPP, false>(row + i), paeth41_load<BPP, false>(prev + i), a,
                       c);
        store_pixel<BPP>(row + i, _mm_packus_epi16(a, zero));
    }
}

template <unsigned BPP>
LUMO_TARGET_SSE41 void sse41_paeth(lumo_bytep row, const lumo_byte *prev, size_t n) {
    paeth41_row<BPP>(row, prev, n);
}

// The same loop in AVX's three-operand encoding: no register copies
// between the steps, which keeps more of the short loop in flight.
template <unsigned BPP>
LUMO_TARGET_AVX2 void avx2_paeth(lumo_bytep row, const lumo_byte *prev, size_t n) {
    paeth41_row<BPP>(row, prev, n);
}

// The same loop at the AVX-512 tier, where flat spans go 64 bytes a
// vector (above).
template <unsigned BPP>
LUMO_TARGET_AVX512 void avx512_paeth(lumo_bytep row, const lumo_byte *prev, size_t n) {
    paeth41_row<BPP, true>(row, prev, n);
}

#undef LUMO_PAETH41
#endif

// ---- SSE4.1 and AVX2 Average ---------------------------------------------------

#if LUMO_X86_KERNELS
// Average is serial through the left neighbour a: out = x + floor((a + b) / 2).
// The byte average the processor has rounds up, avg(u, v) = ceil((u + v) / 2),
// but turned inside out it rounds down: with ~u = 255 - u,
//
//   ~avg(~a, ~b) = 255 - ceil((510 - a - b) / 2) = floor((a + b) / 2),
//
// and then ~out = 255 - x - floor((a + b) / 2) = avg(~a, ~b) - x.  So the loop
// carries the left neighbour complemented, and from one pixel to the next
// waits on two byte operations, an average and a subtraction; ~b is made from
// the bytes above beforehand, and out = ~(~out) beside the chain for the
// store.  On the first pixel a is 0, ~a all ones; on the first row of a pass
// b is 0, ~b all ones, which makes the first-row loop the same loop.
//
// The loads and stores are the Paeth loop's: the next pixel's filtered bytes
// are loaded before this pixel is stored as a whole wide piece, whose extra
// bytes the next pixel's store puts right; the last pixels are stored
// exactly.
#define LUMO_AVG41 LUMO_TARGET_SSE41 __attribute__((always_inline)) inline

// A first row of a pass has no row above (prev is null, and no offset may
// be added to it): its bytes above are zeros.
template <unsigned BPP, bool Wide, bool First>
LUMO_AVG41 __m128i avg41_above_inverted(const lumo_byte *prev, size_t i) {
    const __m128i ones = _mm_set1_epi8(-1);
    if constexpr (First) {
        (void)prev, (void)i;
        return ones;
    } else {
        return _mm_xor_si128(load_pixel<BPP, Wide>(prev + i), ones);
    }
}

// One pixel: the left neighbour, complemented, becomes the pixel's output,
// complemented, from the bytes above complemented and the filtered bytes.
LUMO_AVG41 __m128i avg41_step(__m128i na, __m128i nb, __m128i x) {
    return _mm_sub_epi8(_mm_avg_epu8(na, nb), x);
}

// A row, or with Pair also the row below it, which is Average too: its bytes
// above are the first row's output, at hand complemented in the register,
// and its chain runs beside the first one's, a pixel behind.  Two chains in
// flight do twice the work in the same time (the next pixel of a row waits
// on the latencies of two operations; the processor has room for more).
template <unsigned BPP, bool First, bool Pair>
LUMO_AVG41 void avg41_rows(lumo_bytep row, lumo_bytep below, const lumo_byte *prev, size_t n) {
    const __m128i ones = _mm_set1_epi8(-1);
    constexpr size_t L = BPP <= 4 ? 4 : 8;
    __m128i na = ones, na2 = ones;  // the left neighbour of a first pixel is 0
    size_t i = 0;
    if (L <= n) {
        __m128i x = load_pixel<BPP, true>(row), x2 = ones;
        if constexpr (Pair) x2 = load_pixel<BPP, true>(below);
        for (; i + BPP + L <= n; i += BPP) {
            const __m128i next = load_pixel<BPP, true>(row + i + BPP);
            __m128i next2 = ones;
            if constexpr (Pair) next2 = load_pixel<BPP, true>(below + i + BPP);
            na = avg41_step(na, avg41_above_inverted<BPP, true, First>(prev, i), x);
            store_wide<BPP>(row + i, _mm_xor_si128(na, ones));
            if constexpr (Pair) {
                na2 = avg41_step(na2, na, x2);
                store_wide<BPP>(below + i, _mm_xor_si128(na2, ones));
            }
            x = next;
            x2 = next2;
        }
        // Here x (and x2) hold the pixel's L bytes, which fit.
        na = avg41_step(na, avg41_above_inverted<BPP, true, First>(prev, i), x);
        store_pixel<BPP>(row + i, _mm_xor_si128(na, ones));
        if constexpr (Pair) {
            na2 = avg41_step(na2, na, x2);
            store_pixel<BPP>(below + i, _mm_xor_si128(na2, ones));
        }
        i += BPP;
    }
    for (; i < n; i += BPP) {
        na = avg41_step(na, avg41_above_inverted<BPP, false, First>(prev, i),
                        load_pixel<BPP, false>(row + i));
        store_pixel<BPP>(row + i, _mm_xor_si128(na, ones));
        if constexpr (Pair) {
            na2 = avg41_step(na2, na, load_pixel<BPP, false>(below + i));
            store_pixel<BPP>(below + i, _mm_xor_si128(na2, ones));
        }
    }
}

template <unsigned BPP>
LUMO_TARGET_SSE41 void sse41_avg(lumo_bytep row, const lumo_byte *prev, size_t n) {
    avg41_rows<BPP, false, false>(row, nullptr, prev, n);
}

template <unsigned BPP>
LUMO_TARGET_SSE41 void sse41_avg_first(lumo_bytep row, const lumo_byte *prev, size_t n) {
    avg41_rows<BPP, true, false>(row, nullptr, prev, n);
}

template <unsigned BPP, bool First>
LUMO_TARGET_SSE41 void sse41_avg_pair(lumo_bytep row, lumo_bytep below, const lumo_byte *prev,
                                      size_t n) {
    avg41_rows<BPP, First, true>(row, below, prev, n);
}

template <unsigned BPP>
LUMO_TARGET_AVX2 void avx2_avg(lumo_bytep row, const lumo_byte *prev, size_t n) {
    avg41_rows<BPP, false, false>(row, nullptr, prev, n);
}

template <unsigned BPP>
LUMO_TARGET_AVX2 void avx2_avg_first(lumo_bytep row, const lumo_byte *prev, size_t n) {
    avg41_rows<BPP, true, false>(row, nullptr, prev, n);
}

template <unsigned BPP, bool First>
LUMO_TARGET_AVX2 void avx2_avg_pair(lumo_bytep row, lumo_bytep below, const lumo_byte *prev,
                                    size_t n) {
    avg41_rows<BPP, First, true>(row, below, prev, n);
}
#undef LUMO_AVG41
#endif

// ---- SSE4.1 and AVX2 Sub ------------------------------------------------------

#if LUMO_X86_KERNELS
// Sub is a running sum over the pixels, so most of it needs no chain: within
// a vector of S = 16 / bpp * bpp bytes each pixel is its filtered bytes plus
// all the filtered pixels before it in the vector (a prefix sum, by shifts
// of bpp, 2bpp, 4bpp bytes), plus the decoded pixel before the vector,
// spread over it.  That spread pixel, the carry, grows from one vector to
// the next by the last pixel of the vector's prefix sum, spread the same
// way, so the chain between vectors is one byte add; the prefix sums and
// the spreading are made beside it.  The vectors are stored whole: the
// bytes past S land on the next vector, which is loaded before that store,
// and put right by its own store; the last vector gives those bytes their
// filtered values back, and the last pixels go the per-pixel way.
#define LUMO_SUB41 LUMO_TARGET_SSE41 __attribute__((always_inline)) inline

template <unsigned BPP>
LUMO_SUB41 void sub41_row(lumo_bytep row, const lumo_byte *prev, size_t n) {
    constexpr unsigned S = 16 / BPP * BPP;
    if (n < 16) {
        sse_sub<BPP>(row, prev, n);
        return;
    }
    // Spreads the vector's last pixel over its S bytes; its zeroed bytes
    // are those past S.
    const __m128i spread_last = spread_pixel_at<BPP>(S - BPP);
    const __m128i beyond = _mm_cmpeq_epi8(spread_last, _mm_set1_epi8(-128));
    __m128i carry = _mm_setzero_si128();  // the first pixel's left neighbour is 0
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
    size_t i = 0;
    for (; i + S + 16 <= n; i += S) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i + S));
        const __m128i sums = sub_vector<BPP>(v, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), _mm_add_epi8(sums, carry));
        carry = _mm_add_epi8(carry, _mm_shuffle_epi8(sums, spread_last));
        v = next;
    }
    const __m128i out = _mm_add_epi8(sub_vector<BPP>(v, _mm_setzero_si128()), carry);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), _mm_blendv_epi8(out, v, beyond));
    // From the vector's last pixel, decoded, on: sse_sub leaves its first
    // pixel as it is.
    const size_t from = i + S - BPP;
    sse_sub<BPP>(row + from, prev, n - from);
}

template <unsigned BPP>
LUMO_TARGET_SSE41 void sse41_sub(lumo_bytep row, const lumo_byte *prev, size_t n) {
    sub41_row<BPP>(row, prev, n);
}

template <unsigned BPP>
LUMO_TARGET_AVX2 void avx2_sub(lumo_bytep row, const lumo_byte *prev, size_t n) {
    sub41_row<BPP>(row, prev, n);
}
#undef LUMO_SUB41
#endif

// ---- AVX2 Up -------------------------------------------------------------------

#if LUMO_X86_KERNELS
// Up has no chain at all; the plain loop's vectors are 16 bytes, these 32.
LUMO_TARGET_AVX2 void avx2_up(lumo_bytep row, const lumo_byte *prev, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prev + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + i), _mm256_add_epi8(x, b));
    }
    unfilter_up(row + i, prev + i, n - i);
}
#endif

// ---- SSE4.1 Paeth for 1-byte pixels --------------------------------------------

#if LUMO_X86_KERNELS
// Palette and gray rows have nothing to do at once: every byte waits for the
// one before it.  So the chain from one byte to the next is kept to what
// must wait for a, asking the questions of paeth41_decode (see the comment
// above it): a is not taken when it lies strictly inside the interval
// between b and 3c - 2b, and then c is taken over b on one side of a split
// point.  Everything else comes from b and c alone: the interval, the split,
// and which of x + b and x + c lies on which side are made for sixteen bytes
// at once in vectors, ahead of the chain.  What is left for a, in general
// registers, is the interval asked with one subtraction and one unsigned
// comparison, the split asked beside it, and two selections (conditional
// moves: the answers follow the picture and would mispredict as branches).
struct PaethBytesAhead {
    alignas(16) int16_t low_end[16];  // one past the interval's lower end
    alignas(16) int16_t inside[16];   // a - low_end below this, as unsigned: inside
    alignas(16) int16_t split[16];
    alignas(16) lumo_byte past_split[16], short_of_split[16];
    bool flat;  // every byte above equals the one before it
};

// For the sixteen bytes whose bytes above are p[0..16), after p[-1].
LUMO_TARGET_SSE41 inline void paeth_bytes_ahead(PaethBytesAhead &t, const lumo_byte *x,
                                                const lumo_byte *p) {
    const __m128i x8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x));
    const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i c8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1));
    const __m128i xb = _mm_add_epi8(x8, b8), xc = _mm_add_epi8(x8, c8);
    __m128i d_below8 = _mm_setzero_si128();
    for (unsigned half = 0; half < 2; ++half) {
        const __m128i b = _mm_cvtepu8_epi16(half ? _mm_srli_si128(b8, 8) : b8);
        const __m128i c = _mm_cvtepu8_epi16(half ? _mm_srli_si128(c8, 8) : c8);
        const __m128i s = _mm_sub_epi16(c, b);
        const __m128i d = _mm_add_epi16(c, s);
        const __m128i far_end = _mm_add_epi16(d, s);
        const __m128i d_below = _mm_cmpgt_epi16(_mm_setzero_si128(), s);
        const __m128i split = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(d, c), d_below), 1);
        // 3|s| - 1 is the count of whole numbers strictly inside; 0 when s = 0.
        const __m128i abs_s = _mm_abs_epi16(s);
        const __m128i inside = _mm_max_epi16(
            _mm_sub_epi16(_mm_add_epi16(abs_s, _mm_add_epi16(abs_s, abs_s)), _mm_set1_epi16(1)),
            _mm_setzero_si128());
        const __m128i low_end = _mm_add_epi16(_mm_min_epi16(b, far_end), _mm_set1_epi16(1));
        _mm_store_si128(reinterpret_cast<__m128i *>(t.low_end + 8 * half), low_end);
        _mm_store_si128(reinterpret_cast<__m128i *>(t.inside + 8 * half), inside);
        _mm_store_si128(reinterpret_cast<__m128i *>(t.split + 8 * half), split);
        d_below8 = half ? _mm_packs_epi16(d_below8, d_below) : d_below;
    }
    t.flat = _mm_movemask_epi8(_mm_cmpeq_epi8(b8, c8)) == 0xffff;
    _mm_store_si128(reinterpret_cast<__m128i *>(t.past_split), _mm_blendv_epi8(xc, xb, d_below8));
    _mm_store_si128(reinterpret_cast<__m128i *>(t.short_of_split),
                    _mm_blendv_epi8(xb, xc, d_below8));
}

// Conditional moves, written out: the compiler turns these selections into
// branches, and a branch on the picture's content mispredicts.
inline int take_if_below(unsigned l, unsigned r, int yes, int no) {
    asm("cmpl %[r], %[l]\n\tcmovbl %[yes], %[no]"
        : [no] "+r"(no)
        : [l] "r"(l), [r] "r"(r), [yes] "r"(yes)
        : "cc");
    return no;
}

inline int take_if_greater(int l, int r, int yes, int no) {
    asm("cmpl %[r], %[l]\n\tcmovgl %[yes], %[no]"
        : [no] "+r"(no)
        : [l] "r"(l), [r] "r"(r), [yes] "r"(yes)
        : "cc");
    return no;
}

// Decodes row[0..16) from a, the byte before them; returns the last.
LUMO_TARGET_SSE41 inline int paeth_bytes_chain(PaethBytesAhead &t, lumo_bytep row, int a) {
    if (t.flat) {
        // Under a flat stretch above, Paeth predicts a throughout (pa = 0):
        // Sub, which needs no chain: each byte is the sum of the filtered
        // bytes up to it and a.
        const __m128i v =
            sub_vector<1>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row)),
                          _mm_set1_epi8(static_cast<char>(a)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row), v);
        return _mm_extract_epi8(v, 15);
    }
    // The values are read back from memory, one load each, rather than
    // taken out of the vectors one by one.
    asm("" : "+m"(t));
    for (unsigned k = 0; k < 16; ++k) {
        const int xa = (row[k] + a) & 0xff;
        const int b_or_c = take_if_greater(a, t.split[k], t.past_split[k], t.short_of_split[k]);
        a = take_if_below(unsigned(a - t.low_end[k]), unsigned(t.inside[k]), b_or_c, xa);
        row[k] = lumo_byte(a);
    }
    return a;
}

LUMO_TARGET_SSE41 void sse41_paeth_bytes(lumo_bytep row, const lumo_byte *prev, size_t n) {
    PaethBytesAhead t[2];
    int a = row[0] = lumo_byte(row[0] + prev[0]);
    size_t i = 1;
    unsigned k = 0;
    // Each block's values are made a block ahead of its chain, so that the
    // chain never waits for them.
    if (i + 16 <= n) paeth_bytes_ahead(t[0], row + i, prev + i);
    for (; i + 16 <= n; i += 16, k ^= 1) {
        if (i + 32 <= n) paeth_bytes_ahead(t[k ^ 1], row + i + 16, prev + i + 16);
        a = paeth_bytes_chain(t[k], row + i, a);
    }
    if (i == n) return;
    // The last bytes go through the same loop in copies padded to sixteen.
    lumo_byte x[16] = {}, p[17] = {};
    std::memcpy(x, row + i, n - i);
    std::memcpy(p, prev + i - 1, n - i + 1);
    paeth_bytes_ahead(t[0], x, p + 1);
    paeth_bytes_chain(t[0], x, a);
    std::memcpy(row + i, x, n - i);
}
#endif

// ---- the table ------------------------------------------------------------------

// Two rows, the second under the first, given the row above the first.
using RowPairFn = void (*)(lumo_bytep row, lumo_bytep below, const lumo_byte *prev, size_t n);

// Routines for one bytes-per-pixel, by filter type, for a row with a previous
// row and for the first row of a pass; and for two Average rows one under
// the other, the same two ways (null where the tier has none).
struct Unfilters {
    RowFn with_prev[5];
    RowFn first[5];
    RowPairFn avg_pair[2];  // with a previous row, first row of a pass
};

// The vector loops serve pixels of 2 to 8 bytes, as PNG has them; 1-byte
// pixels leave nothing to do at once but Up and the half of Paeth that
// does not wait for a, and 5 and 7 bytes do not occur.
template <unsigned BPP>
constexpr Unfilters unfilters_for(unsigned tier) {
#if LUMO_X86_KERNELS
    const RowFn up = tier >= lumo_tier_avx2 ? avx2_up : unfilter_up;
    if constexpr (BPP == 2 || BPP == 3 || BPP == 4 || BPP == 6 || BPP == 8) {
        // Sub serves the first row of Paeth too.
        const RowFn sub = tier >= lumo_tier_avx2    ? avx2_sub<BPP>
                          : tier >= lumo_tier_sse41 ? sse41_sub<BPP>
                                                    : sse_sub<BPP>;
        const RowFn avg = tier >= lumo_tier_avx2    ? avx2_avg<BPP>
                          : tier >= lumo_tier_sse41 ? sse41_avg<BPP>
                                                    : sse_avg<BPP>;
        const RowFn avg_first = tier >= lumo_tier_avx2    ? avx2_avg_first<BPP>
                                : tier >= lumo_tier_sse41 ? sse41_avg_first<BPP>
                                                          : sse_avg_first<BPP>;
        const RowPairFn avg_pair = tier >= lumo_tier_avx2    ? avx2_avg_pair<BPP, false>
                                   : tier >= lumo_tier_sse41 ? sse41_avg_pair<BPP, false>
                                                             : nullptr;
        const RowPairFn avg_pair_first = tier >= lumo_tier_avx2    ? avx2_avg_pair<BPP, true>
                                         : tier >= lumo_tier_sse41 ? sse41_avg_pair<BPP, true>
                                                                   : nullptr;
        return {{unfilter_none, sub, up, avg,
                 tier >= lumo_tier_avx512  ? avx512_paeth<BPP>
                 : tier >= lumo_tier_avx2  ? avx2_paeth<BPP>
                 : tier >= lumo_tier_sse41 ? sse41_paeth<BPP>
                                           : sse_paeth<BPP>},
                {unfilter_none, sub, unfilter_none, avg_first, sub},
                {avg_pair, avg_pair_first}};
    }
    if constexpr (BPP == 1)
        if (tier >= lumo_tier_sse41)
            return {{unfilter_none, unfilter_sub<1>, up, unfilter_avg<1>, sse41_paeth_bytes},
                    {unfilter_none, unfilter_sub<1>, unfilter_none, unfilter_avg_first<1>,
                     unfilter_sub<1>},
                    {nullptr, nullptr}};
#endif
    (void)tier;
    return {{unfilter_none, unfilter_sub<BPP>, unfilter_up, unfilter_avg<BPP>, unfilter_paeth<BPP>},
            {unfilter_none, unfilter_sub<BPP>, unfilter_none, unfilter_avg_first<BPP>,
             unfilter_sub<BPP>},
            {nullptr, nullptr}};
}

// By bytes per pixel, 0 to 8 (0 stands for the sub-byte depths too).
struct TierUnfilters {
    Unfilters by_bpp[9];
};

constexpr TierUnfilters unfilters_of_tier(unsigned tier) {
    return {{unfilters_for<1>(tier), unfilters_for<1>(tier), unfilters_for<2>(tier),
             unfilters_for<3>(tier), unfilters_for<4>(tier), unfilters_for<5>(tier),
             unfilters_for<6>(tier), unfilters_for<7>(tier), unfilters_for<8>(tier)}};
}

constexpr TierUnfilters unfilter_table[lumo_tier_count] = {
    unfilters_of_tier(lumo_tier_baseline), unfilters_of_tier(lumo_tier_ssse3),
    unfilters_of_tier(lumo_tier_sse41), unfilters_of_tier(lumo_tier_avx2),
    unfilters_of_tier(lumo_tier_avx512)};

}  // namespace

void lumo_read_filter_row(lumo_structp ctx, lumo_row_info *row_info, lumo_bytep row,
                          const lumo_byte *prev_row, int filter) {
    const bool own_prev = ctx->prev_row != nullptr && prev_row == ctx->prev_row + 1;
    const bool first = own_prev && ctx->state->read->prev_row_is_zero;
    // The caller copies this row into prev_row next, so it is no longer zero.
    if (own_prev) ctx->state->read->prev_row_is_zero = 0;

    if (filter < 0 || filter > 4) {
        lumo_warning(ctx, msg::ignoring_bad_adaptive_filter_type);
        if (row_info->rowbytes != 0) row[0] = 0;
        return;
    }
    const size_t n = row_info->rowbytes;
    if (n == 0) return;
    unsigned bpp = (row_info->pixel_depth + 7u) / 8u;
    // The file's pixels are at most 64 bits; anything wider is not a PNG row.
    if (bpp > 8) lumo_error(ctx, msg::invalid_pixel_depth_for_unfiltering);
    const Unfilters &u = unfilter_table[ctx->state->kernel_tier].by_bpp[bpp];
    (first ? u.first : u.with_prev)[filter](row, prev_row, n);
}

}  // namespace lumo::detail

namespace lumo::detail {

namespace {

// How many rows from `row` on, at most `most` and `left`, have filter type
// `type`.
unsigned run_of(const lumo_byte *row, size_t stride, lumo_byte type, unsigned most,
                lumo_uint_32 left) {
    unsigned run = 0;
    while (run < most && run < left && row[run * stride] == type) ++run;
    return run;
}

}  // namespace

lumo_uint_32 lumo_unfilter_rows(lumo_structp ctx, lumo_bytep rows, lumo_uint_32 count,
                                lumo_uint_32 stride, const lumo_byte *prev) {
    const size_t n = stride - 1;
    const unsigned bpp = (ctx->pixel_depth + 7u) / 8u;
    if (n == 0 || bpp > 8) return 0;
    const Unfilters &u = unfilter_table[ctx->state->kernel_tier].by_bpp[bpp];
    // Runs of Paeth rows of photographs go up to four or five at a time.
    const unsigned tier = ctx->state->kernel_tier;
    const bool rows_at_once = tier >= lumo_tier_avx2 && (bpp == 3 || bpp == 4) && n >= 64 * bpp;
    const unsigned most = lumo_paeth_rows_most(tier, bpp);
    // And runs of three or more Average rows up to five, where they can.
    const bool average_rows = lumo_average_rows_take(tier, bpp, n);
    lumo_uint_32 done = 0;
    // The rows up to here go one at a time: the row above their run was
    // found mostly flat, and is not asked again for each row of the run.
    lumo_uint_32 one_at_a_time = 0;
    for (lumo_bytep row = rows; done < count; ++done, row += stride) {
        unsigned run = rows_at_once && prev != nullptr && done >= one_at_a_time
                           ? run_of(row, stride, 4, most, count - done)
                           : 0;
        if (run >= 2 && !lumo_paeth_rows_pay(prev, n, bpp)) {
            one_at_a_time = done + run;
            run = 0;
        }
        if (run >= 2) {
            lumo_paeth_rows(row + 1, run, stride, prev, n, bpp, tier);
        } else if (average_rows && row[0] == 3) {
            // Two Average rows go as a pair, below.
            run = run_of(row, stride, 3, 5, count - done);
            if (run >= 3)
                lumo_average_rows(row + 1, run, stride, prev, n);
            else
                run = 0;
        }
        if (run >= 2) {
            for (unsigned k = 1; k < run; ++k, ++done, row += stride) row[0] = 0;
            row[0] = 0;
            prev = row + 1;
            continue;
        }
        const lumo_byte filter = row[0];
        if (filter > 4) break;
        const RowPairFn pair = u.avg_pair[prev == nullptr];
        if (filter == 3 && pair != nullptr && count - done >= 2 && row[stride] == 3) {
            pair(row + 1, row + stride + 1, prev, n);
            row[0] = 0;
            ++done;
            row += stride;
        } else {
            (prev == nullptr ? u.first : u.with_prev)[filter](row + 1, prev, n);
        }
        row[0] = 0;
        prev = row + 1;
    }
    return done;
}

}  // namespace lumo::detail
