// paeth_rows.cpp -- Paeth and Average over runs of rows at once, for photographs
//
// One row's Paeth is a chain through the left neighbour, a pixel at a
// time: the single-row loop (unfilter.cpp) waits on three dependent vector
// operations a pixel, about twenty operations in all, in a vector that
// holds one pixel.  Four rows fill a 256-bit vector instead, one pixel of
// each in its 64 bits (four 16-bit lanes), and the same operations
// then decode four pixels.  Row k needs from row k - 1 the pixel above and
// the one above-left, so row k runs `lag` pixels behind row k - 1: at step
// t row k decodes its pixel t - lag k.  Its b is then the pixel row k - 1
// decoded `lag` steps before, and its c the b of one step before.  Moving a
// result one lane group up is a cross-lane shuffle of several cycles, and
// b feeds a long line of operations; three steps of lag take that line off
// the chain from one step to the next, which stays the three operations of
// the single-row loop (two steps measured 2 to 3% slower on photographs,
// four no faster than three).  Two or three rows use the same vector, the
// lanes past them decoded and not stored.
//
// The first pixels of the rows above the last (before the last row
// starts) and the last ones of every row (after the first row ends) are
// decoded by the plain loop, row after row, which keeps the vector loop
// free of edges.
//
// Diagrams and screenshots, where the row above is mostly flat, decode
// faster a row at a time (the single-row loop's flat spans), so the caller
// asks `lumo_paeth_rows_pay` first.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/cpu.h"
#include "core/predict.h"
#include "read/read.h"

#if LUMO_X86_KERNELS
#include <immintrin.h>
#endif

namespace lumo::detail {

namespace {

// Row lag: row k decodes pixel t - lag * k at step t.
constexpr size_t lag = 3;

// Plain Paeth over pixels [from, to) of a row whose pixels before `from`
// and whose row above are decoded; the left and above-left pixels are kept
// in registers, not read back from the bytes just stored.
template <unsigned BPP>
void paeth_plain(lumo_bytep row, const lumo_byte *above, size_t from, size_t to) {
    int a[BPP], c[BPP];
    for (unsigned k = 0; k < BPP; ++k) {
        a[k] = from ? row[(from - 1) * BPP + k] : 0;
        c[k] = from ? above[(from - 1) * BPP + k] : 0;
    }
    for (size_t i = from * BPP; i < to * BPP; i += BPP)
        for (unsigned k = 0; k < BPP; ++k) {
            const int b = above[i + k];
            a[k] = lumo_byte(row[i + k] + paeth_predictor(a[k], b, c[k]));
            row[i + k] = lumo_byte(a[k]);
            c[k] = b;
        }
}

void paeth_plain(lumo_bytep row, const lumo_byte *above, unsigned bpp, size_t from, size_t to) {
    if (bpp == 3)
        paeth_plain<3>(row, above, from, to);
    else
        paeth_plain<4>(row, above, from, to);
}

// Row lag of the Average rows (below).
constexpr size_t avg_lag = 2;

// Plain Average over pixels [from, to) of a row of 3-byte pixels whose
// pixels before `from` are decoded; `above` is null for a first row of a
// pass.
void average_plain(lumo_bytep row, const lumo_byte *above, size_t from, size_t to) {
    for (size_t i = from * 3; i < to * 3; ++i) {
        const unsigned a = i >= 3 ? row[i - 3] : 0;
        const unsigned b = above != nullptr ? above[i] : 0;
        row[i] = lumo_byte(row[i] + ((a + b) >> 1));
    }
}

// A vector loop over the rows of a run (see paeth_rows_vector), null where
// the build has none.
using RowsVector = void (*)(lumo_bytep const *, const lumo_byte *, size_t);

// A run of `count` rows from `first` on, each `lag` pixels behind the one
// above: the plain loop takes the rows' first pixels, before the last row
// starts, and their last ones, after the vector loop's last step, whose
// stores spill one byte into the first of those; that byte is kept here.
// Without a vector loop the plain one decodes the rows whole.
template <class Plain>
void run_rows(lumo_bytep first, unsigned count, size_t stride, const lumo_byte *above, size_t n,
              unsigned bpp, size_t row_lag, RowsVector vector, Plain plain) {
    lumo_bytep rows[5];
    for (unsigned k = 0; k < 5; ++k) rows[k] = k < count ? first + k * stride : nullptr;
    const size_t w = n / bpp;
    const size_t head = row_lag * (count - 1);
    for (size_t k = 0; k + 1 < count; ++k)
        plain(rows[k], k ? rows[k - 1] : above, 0, head - row_lag * k);
    size_t vector_end = head;
    if (vector != nullptr) {
        lumo_byte spilled[5];
        for (size_t k = 0; k < count; ++k) spilled[k] = rows[k][(w - 1 - row_lag * k) * bpp];
        vector(rows, above, w);
        for (size_t k = 0; k < count; ++k) rows[k][(w - 1 - row_lag * k) * bpp] = spilled[k];
        vector_end = w - 1;
    }
    for (size_t k = 0; k < count; ++k)
        plain(rows[k], k ? rows[k - 1] : above, vector_end - row_lag * k, w);
}

#if LUMO_X86_KERNELS

#define LUMO_ROWS4 LUMO_TARGET_AVX2 __attribute__((always_inline)) inline

// A pixel's bytes as a 32-bit piece: for 3-byte pixels the fourth byte is
// the next pixel's first, which the lanes carry along and never use.
LUMO_ROWS4 int load_piece(const lumo_byte *p) {
    int v;
    std::memcpy(&v, p, 4);
    return v;
}

// The pixels of rows 0..3 at pixel t - lag * k of each (zero before a row's
// start), widened to 16-bit lanes.
template <unsigned BPP, bool Started = true>
LUMO_ROWS4 __m256i pixels_at(lumo_bytep const rows[4], long t) {
    int piece[4];
    for (unsigned k = 0; k < 4; ++k) {
        const long p = t - long(lag * k);
        // Lanes past the last row start from a later place (see
        // paeth_rows_vector), so their p may be negative: a signed offset.
        piece[k] = Started || p >= 0 ? load_piece(rows[k] + p * long(BPP)) : 0;
    }
    return _mm256_cvtepu8_epi16(_mm_setr_epi32(piece[0], piece[1], piece[2], piece[3]));
}

// A result moved one lane group up: row k - 1's pixel to row k.
LUMO_ROWS4 __m256i one_row_down(__m256i v) {
    return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(2, 1, 0, 0));
}

// One pixel of the row above row 0, widened, in the first lane group.
LUMO_ROWS4 __m256i above_lanes(const lumo_byte *p) {
    return _mm256_zextsi128_si256(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(load_piece(p))));
}

// The single-row loop's Paeth step (unfilter.cpp explains the intervals and
// the split point), on four pixels.
LUMO_ROWS4 __m256i paeth_step(__m256i x, __m256i a, __m256i b, __m256i c) {
    const __m256i xa = _mm256_add_epi8(x, a);
    const __m256i xb = _mm256_add_epi8(x, b);
    const __m256i xc = _mm256_add_epi8(x, c);
    const __m256i s = _mm256_sub_epi16(c, b);
    const __m256i d = _mm256_add_epi16(c, s);
    const __m256i far_end = _mm256_add_epi16(d, s);
    const __m256i d_below = _mm256_cmpgt_epi16(_mm256_setzero_si256(), s);
    const __m256i split = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(d, c), d_below), 1);
    const __m256i past_split = _mm256_blendv_epi8(xc, xb, d_below);
    const __m256i short_of_split = _mm256_blendv_epi8(xb, xc, d_below);
    const __m256i not_a = _mm256_and_si256(_mm256_cmpgt_epi16(a, _mm256_min_epi16(b, far_end)),
                                           _mm256_cmpgt_epi16(_mm256_max_epi16(b, far_end), a));
    const __m256i b_or_c =
        _mm256_blendv_epi8(short_of_split, past_split, _mm256_cmpgt_epi16(a, split));
    return _mm256_blendv_epi8(xa, b_or_c, not_a);
}

// Pixels [head, w - 1) of row 0, and the matching ones of the rows below
// it.  Lanes past the last row load what the last row's lanes load, and
// are never stored.
template <unsigned BPP, unsigned Count>
LUMO_TARGET_AVX2 void paeth_rows_vector(lumo_bytep const rows[4], const lumo_byte *above,
                                        size_t w) {
    constexpr unsigned count = Count;
    constexpr size_t head = lag * (count - 1);
    lumo_bytep from[4];
    for (unsigned k = 0; k < 4; ++k)
        from[k] = k < count ? rows[k] : rows[count - 1] + lag * (k - count + 1) * BPP;
    const long start = long(head);
    // back[j] holds the results of step t - 1 - j; back[0] is a.
    __m256i back[lag];
    for (size_t j = 0; j < lag; ++j) back[j] = pixels_at<BPP, false>(from, start - 1 - long(j));
    __m256i c = _mm256_blend_epi32(one_row_down(pixels_at<BPP, false>(from, start - 1 - long(lag))),
                                   above_lanes(above + size_t(start - 1) * BPP), 0x03);
    __m256i x = pixels_at<BPP>(from, start);
    const size_t end = w - 1;
    for (size_t t = head; t < end; ++t) {
        const __m256i b =
            _mm256_blend_epi32(one_row_down(back[lag - 1]), above_lanes(above + t * BPP), 0x03);
        const __m256i out = paeth_step(x, back[0], b, c);
        // The next step's filtered bytes, before this step's stores reach
        // the first of them (a 3-byte pixel is stored as four bytes).
        if (t + 1 < end) x = pixels_at<BPP>(from, long(t + 1));
        const __m256i bytes =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(out, out), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i four = _mm256_castsi256_si128(bytes);
        const int piece[4] = {_mm_cvtsi128_si32(four), _mm_extract_epi32(four, 1),
                              _mm_extract_epi32(four, 2), _mm_extract_epi32(four, 3)};
        for (unsigned k = 0; k < count; ++k)
            std::memcpy(rows[k] + (t - lag * k) * BPP, &piece[k], 4);
        for (size_t j = lag - 1; j > 0; --j) back[j] = back[j - 1];
        back[0] = out;
        c = b;
    }
}
#undef LUMO_ROWS4

// ---- five rows of 3-byte pixels (the AVX-512 tier) ----
//
// A 3-byte pixel needs three 16-bit lanes, not four, so the vector's
// sixteen lanes hold five rows, row k in lanes 3k to 3k + 2 (lane 15 is
// spare).  The step is the same, and moving row k - 1's result to row k is
// one two-source word permute that also brings in the pixel above row 0;
// the filtered pixels come in by one byte permute, and the results go out
// through two general registers.  So a step costs about what the four-row
// one costs, for a row more; runs of two to five rows all take it.

#define LUMO_ROWS5 LUMO_TARGET_AVX512 __attribute__((always_inline)) inline

// The five-row kernels below share these two.  Where each lane group's row
// loads from: lanes past the last row load what the last row's lanes load,
// `lag` pixels on for each lane group, and are never stored.
LUMO_ROWS5 void five_sources(lumo_bytep const rows[5], unsigned count, size_t lag,
                             lumo_bytep from[5]) {
    for (unsigned k = 0; k < 5; ++k)
        from[k] = k < count ? rows[k] : rows[count - 1] + lag * (k - count + 1) * 3;
}

// Stores the results of rows 0..count-1, row k's three bytes at bytes 3k
// to 3k + 2 of `bytes`, each at its pixel t - lag k as four bytes (the
// fourth is the next row's; the next pixel's store puts it right).  They go
// out through two general registers.
template <unsigned Count>
LUMO_ROWS5 void store_five(lumo_bytep const to[5], __m128i bytes, size_t t, size_t lag) {
    const uint64_t low = uint64_t(_mm_cvtsi128_si64(bytes));
    const uint64_t high = uint64_t(_mm_extract_epi64(bytes, 1));
    const uint32_t piece[5] = {uint32_t(low), uint32_t(low >> 24), uint32_t(low >> 48 | high << 16),
                               uint32_t(high >> 8), uint32_t(high >> 32)};
    for (unsigned k = 0; k < Count; ++k) std::memcpy(to[k] + (t - lag * k) * 3, &piece[k], 4);
}

// The pieces of rows 0..4 at pixel t - lag * k of each (zero before a
// row's start; Started: none is): the first four in one vector, the fifth
// in another.
template <bool Started>
LUMO_ROWS5 void five_pieces(lumo_bytep const rows[5], long t, size_t lag, __m128i &first4,
                            __m128i &last) {
    int piece[5];
    for (unsigned k = 0; k < 5; ++k) {
        const long p = t - long(lag * k);
        piece[k] = Started || p >= 0 ? load_piece(rows[k] + p * 3) : 0;
    }
    first4 = _mm_setr_epi32(piece[0], piece[1], piece[2], piece[3]);
    last = _mm_cvtsi32_si128(piece[4]);
}

// The filtered pixels of rows 0..4 at pixel t - lag * k of each, row k's
// three bytes in lanes 3k..3k+2.
template <bool Started = true>
LUMO_ROWS5 __m256i pixels5_at(lumo_bytep const rows[5], long t, __m256i pick) {
    __m128i first4, last;
    five_pieces<Started>(rows, t, lag, first4, last);
    return _mm256_maskz_permutex2var_epi8(0x55555555u, _mm256_zextsi128_si256(first4), pick,
                                          _mm256_zextsi128_si256(last));
}

// Five steps a chunk: each row's filtered bytes come in sixteen at a time
// and its results go out so, where a step alone gathers four bytes of each
// row and puts back four through general registers (about half as many
// operations again as the Paeth step itself; the chunks measured 5 to 10%
// faster).  A chunk at t, with the next one's load, reaches row 0's bytes
// up to pixel t + 5 + 16 / 3, hence the reach; the other rows' lie behind.
constexpr unsigned chunk = 5;
constexpr size_t chunk_reach = 2 * chunk + 1;

// Rows 0..3's sixteen bytes from pixel t - lag k of each in the lanes of
// `rows4`, row 4's in the first lane of `row4`.
LUMO_ROWS5 void load_chunk(lumo_bytep const from[5], size_t t, __m512i &rows4, __m512i &row4) {
    __m128i piece[5];
    // Lane groups past the last row start before it (five_sources): a
    // signed offset.
    for (unsigned k = 0; k < 5; ++k)
        piece[k] = _mm_loadu_si128(
            reinterpret_cast<const __m128i *>(from[k] + (long(t) - long(lag * k)) * 3));
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(piece[0]), piece[1], 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(piece[2]), piece[3], 1);
    rows4 = _mm512_maskz_inserti64x4(0xff, _mm512_maskz_broadcast_i64x4(0xff, low), high, 1);
    row4 = _mm512_zextsi128_si512(piece[4]);
}

// One step's filtered pixels out of a chunk's bytes, widened as pixels5_at
// widens them (`pick` is that step's).
LUMO_ROWS5 __m256i chunk_pixels(__m512i rows4, __m512i pick, __m512i row4) {
    return _mm512_maskz_extracti64x4_epi64(
        0xf, _mm512_maskz_permutex2var_epi8(0x55555555u, rows4, pick, row4), 0);
}

// Rows 0..Count-1's five results from pixel t - lag k of each, as sixteen
// bytes: the last is the first byte of the pixel after them, not yet
// decoded, which the next store puts right.
template <unsigned Count>
LUMO_ROWS5 void store_chunk(lumo_bytep const to[5], size_t t, __m512i got, __m256i got4) {
    const __m128i lane[5] = {
        _mm512_maskz_extracti32x4_epi32(0xf, got, 0), _mm512_maskz_extracti32x4_epi32(0xf, got, 1),
        _mm512_maskz_extracti32x4_epi32(0xf, got, 2), _mm512_maskz_extracti32x4_epi32(0xf, got, 3),
        _mm256_castsi256_si128(got4)};
    for (unsigned k = 0; k < Count; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to[k] + (t - lag * k) * 3), lane[k]);
}

// Step t of the five rows: b is the results of `lag` steps before, moved
// down a lane group, with the pixel above row 0 in lanes 0..2; then the
// kept results (back[0] is a) and c move on by one step.
LUMO_ROWS5 __m256i paeth5_step(__m256i x, __m256i (&back)[lag], __m256i &c, __m256i down,
                               const lumo_byte *above, size_t t) {
    const __m256i b = _mm256_permutex2var_epi16(back[lag - 1], down, above_lanes(above + t * 3));
    const __m256i out = paeth_step(x, back[0], b, c);
    for (size_t j = lag - 1; j > 0; --j) back[j] = back[j - 1];
    back[0] = out;
    c = b;
    return out;
}

template <unsigned Count>
LUMO_TARGET_AVX512 void paeth_rows5_vector(lumo_bytep const rows[5], const lumo_byte *above,
                                           size_t w) {
    constexpr unsigned count = Count;
    constexpr size_t head = lag * (count - 1);
    lumo_bytep from[5];
    five_sources(rows, count, lag, from);
    // Byte 2j of the widened vector (lane j = 3k + e) takes byte e of row
    // k's piece: byte 4k + e of the first four pieces, or byte e of the last.
    alignas(32) lumo_byte pick_bytes[32] = {};
    for (unsigned k = 0; k < 5; ++k)
        for (unsigned e = 0; e < 3; ++e)
            pick_bytes[2 * (3 * k + e)] = lumo_byte(k < 4 ? 4 * k + e : 32 + e);
    const __m256i pick = _mm256_load_si256(reinterpret_cast<const __m256i *>(pick_bytes));
    // Lane j + 3 takes lane j of the results; lanes 0..2 the pixel above.
    alignas(32) uint16_t down_lanes[16];
    for (unsigned j = 0; j < 16; ++j) down_lanes[j] = uint16_t(j < 3 ? 16 + j : j - 3);
    const __m256i down = _mm256_load_si256(reinterpret_cast<const __m256i *>(down_lanes));
    const long start = long(head);
    __m256i back[lag];
    for (size_t j = 0; j < lag; ++j) back[j] = pixels5_at<false>(from, start - 1 - long(j), pick);
    __m256i c = _mm256_permutex2var_epi16(pixels5_at<false>(from, start - 1 - long(lag), pick),
                                          down, above_lanes(above + size_t(start - 1) * 3));
    __m256i x = pixels5_at(from, start, pick);
    const size_t end = w - 1;
    size_t t = head;
    if (t + chunk_reach <= w) {
        // Byte 2j of step s's widened pixels (lane j = 3k + e) takes byte
        // 3s + e of row k's sixteen: row k < 4 in the first source's lane
        // k, row 4 in the second source.  Row k < 4 of the results gathers
        // in lane k of `got`, row 4 in `got4`: byte 3s + e from lane 3k + e
        // of step s's results, every other byte kept.
        alignas(64) lumo_byte in_bytes[chunk][64] = {};
        alignas(64) lumo_byte out_bytes[chunk][64];
        alignas(32) lumo_byte out4_bytes[chunk][32];
        for (unsigned s = 0; s < chunk; ++s) {
            for (unsigned k = 0; k < 5; ++k)
                for (unsigned e = 0; e < 3; ++e)
                    in_bytes[s][2 * (3 * k + e)] =
                        lumo_byte(k < 4 ? 16 * k + 3 * s + e : 64 + 3 * s + e);
            for (unsigned j = 0; j < 64; ++j) {
                const unsigned k = j / 16, e = j % 16 - 3 * s;
                out_bytes[s][j] = lumo_byte(e < 3 ? 64 + 2 * (3 * k + e) : j);
            }
            for (unsigned j = 0; j < 32; ++j) {
                const unsigned e = j - 3 * s;
                out4_bytes[s][j] = lumo_byte(e < 3 ? 32 + 2 * (12 + e) : j);
            }
        }
        __m512i in_pick[chunk], out_pick[chunk];
        __m256i out4_pick[chunk];
        for (unsigned s = 0; s < chunk; ++s) {
            in_pick[s] = _mm512_load_si512(in_bytes[s]);
            out_pick[s] = _mm512_load_si512(out_bytes[s]);
            out4_pick[s] = _mm256_load_si256(reinterpret_cast<const __m256i *>(out4_bytes[s]));
        }
        __m512i rows4, row4;
        load_chunk(from, t, rows4, row4);
        __m512i got = _mm512_setzero_si512();
        __m256i got4 = _mm256_setzero_si256();
        for (; t + chunk_reach <= w; t += chunk) {
            __m512i next4, next;
#pragma GCC unroll 5
            for (unsigned s = 0; s < chunk; ++s) {
                const __m256i out = paeth5_step(x, back, c, down, above, t + s);
                if (s + 1 < chunk) {
                    x = chunk_pixels(rows4, in_pick[s + 1], row4);
                } else {
                    // The next chunk's bytes, before this one's stores put
                    // a byte of their own over the first of them.
                    load_chunk(from, t + chunk, next4, next);
                    x = chunk_pixels(next4, in_pick[0], next);
                }
                got = _mm512_permutex2var_epi8(got, out_pick[s],
                                               _mm512_maskz_broadcast_i64x4(0xff, out));
                got4 = _mm256_permutex2var_epi8(got4, out4_pick[s], out);
            }
            store_chunk<count>(rows, t, got, got4);
            rows4 = next4;
            row4 = next;
        }
    }
    for (; t < end; ++t) {
        const __m256i out = paeth5_step(x, back, c, down, above, t);
        // The next step's filtered bytes, before this step's stores reach
        // the first of them (each pixel is stored as four bytes).
        if (t + 1 < end) x = pixels5_at(from, long(t + 1), pick);
        store_five<count>(rows, _mm256_maskz_cvtepi16_epi8(0xffff, out), t, lag);
    }
}
#undef LUMO_ROWS5

// ---- Average over up to five rows of 3-byte pixels (the AVX-512 tier) ----
//
// Average waits on two byte operations a pixel with the left neighbour kept
// complemented (unfilter.cpp explains the trick), and needs from the row
// above only the pixel above.  Five rows of 3-byte pixels fill fifteen
// bytes of one 16-byte vector, row k in bytes 3k to 3k + 2, and row k runs
// two pixels behind row k - 1: its complemented b is row k - 1's result of
// two steps before, moved three bytes up by a two-source byte permute that
// also brings in the pixel above row 0.  Two steps keep that permute off
// the chain from one step to the next, which stays the one-row loop's
// average and subtraction, now for five pixels.

#define LUMO_AVG5 LUMO_TARGET_AVX512 __attribute__((always_inline)) inline

// The pixels of rows 0..4 at pixel t - avg_lag * k of each, row k's three
// bytes in bytes 3k..3k+2.
template <bool Started = true>
LUMO_AVG5 __m128i avg5_pixels_at(lumo_bytep const rows[5], long t, __m128i pick) {
    __m128i first4, last;
    five_pieces<Started>(rows, t, avg_lag, first4, last);
    return _mm_permutex2var_epi8(first4, pick, last);
}

// The pixel above row 0 at pixel t, complemented (all ones over a first row
// of a pass: its bytes above are zeros).
LUMO_AVG5 __m128i avg5_above_inverted(const lumo_byte *above, size_t t) {
    const __m128i ones = _mm_set1_epi8(-1);
    if (above == nullptr) return ones;
    return _mm_xor_si128(_mm_cvtsi32_si128(load_piece(above + t * 3)), ones);
}

template <unsigned Count>
LUMO_TARGET_AVX512 void average_rows5_vector(lumo_bytep const rows[5], const lumo_byte *above,
                                             size_t w) {
    constexpr unsigned count = Count;
    constexpr size_t head = avg_lag * (count - 1);
    const __m128i ones = _mm_set1_epi8(-1);
    lumo_bytep from[5];
    five_sources(rows, count, avg_lag, from);
    // Byte 3k + e takes byte e of row k's piece: byte 4k + e of the first
    // four pieces, byte 16 + e (the second source) of the last.
    alignas(16) lumo_byte pick_bytes[16] = {};
    // Byte j + 3 takes byte j of the results; bytes 0..2 the pixel above.
    alignas(16) lumo_byte down_bytes[16];
    for (unsigned j = 0; j < 16; ++j) {
        const unsigned k = j / 3, e = j % 3;
        pick_bytes[j] = lumo_byte(k < 4 ? 4 * k + e : 16 + e);
        down_bytes[j] = lumo_byte(j < 3 ? 16 + j : j - 3);
    }
    const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i *>(pick_bytes));
    const __m128i down = _mm_load_si128(reinterpret_cast<const __m128i *>(down_bytes));
    const long start = long(head);
    // back[j] holds the complemented results of step t - 1 - j; back[0] is
    // the complemented a.  Before a row's start its a is 0.
    __m128i back[avg_lag];
    for (size_t j = 0; j < avg_lag; ++j)
        back[j] = _mm_xor_si128(avg5_pixels_at<false>(from, start - 1 - long(j), pick), ones);
    __m128i x = avg5_pixels_at(from, start, pick);
    const size_t end = w - 1;
    for (size_t t = head; t < end; ++t) {
        const __m128i nb =
            _mm_permutex2var_epi8(back[avg_lag - 1], down, avg5_above_inverted(above, t));
        const __m128i na = _mm_sub_epi8(_mm_avg_epu8(back[0], nb), x);
        // The next step's filtered bytes, before this step's stores reach
        // the first of them (each pixel is stored as four bytes).
        if (t + 1 < end) x = avg5_pixels_at(from, long(t + 1), pick);
        store_five<count>(rows, _mm_xor_si128(na, ones), t, avg_lag);
        for (size_t j = avg_lag - 1; j > 0; --j) back[j] = back[j - 1];
        back[0] = na;
    }
}
#undef LUMO_AVG5

#endif

}  // namespace

bool lumo_paeth_rows_pay(const lumo_byte *above, size_t n, unsigned bpp) {
#if LUMO_X86_KERNELS
    if (n < 64 * bpp) return false;
    // The single-row loop decodes a vector at once where the 16 bytes above
    // are flat (each byte repeats the one a pixel back).  Diagrams are made
    // of such vectors, photographs almost never are.
    // One vector in four tells as well as all of them.
    size_t vectors = 0, flat = 0;
    for (size_t i = bpp; i + 16 <= n; i += 64, ++vectors) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + i));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + i - bpp));
        flat += _mm_movemask_epi8(_mm_cmpeq_epi8(here, left)) == 0xffff;
    }
    return flat * 8 < vectors;
#else
    (void)above, (void)n, (void)bpp;
    return false;
#endif
}

unsigned lumo_paeth_rows_most(unsigned tier, unsigned bpp) {
    return tier >= lumo_tier_avx512 && bpp == 3 ? 5 : 4;
}

void lumo_paeth_rows(lumo_bytep first, unsigned count, size_t stride, const lumo_byte *above,
                     size_t n, unsigned bpp, unsigned tier) {
    RowsVector vector = nullptr;
#if LUMO_X86_KERNELS
    constexpr RowsVector by_count[2][3] = {
        {paeth_rows_vector<3, 2>, paeth_rows_vector<3, 3>, paeth_rows_vector<3, 4>},
        {paeth_rows_vector<4, 2>, paeth_rows_vector<4, 3>, paeth_rows_vector<4, 4>}};
    constexpr RowsVector five_by_count[4] = {paeth_rows5_vector<2>, paeth_rows5_vector<3>,
                                             paeth_rows5_vector<4>, paeth_rows5_vector<5>};
    vector = lumo_paeth_rows_most(tier, bpp) == 5 ? five_by_count[count - 2]
                                                  : by_count[bpp == 4][count - 2];
#else
    (void)tier;
#endif
    run_rows(first, count, stride, above, n, bpp, lag, vector,
             [bpp](lumo_bytep row, const lumo_byte *up, size_t from, size_t to) {
                 paeth_plain(row, up, bpp, from, to);
             });
}

bool lumo_average_rows_take(unsigned tier, unsigned bpp, size_t n) {
    return LUMO_X86_KERNELS && tier >= lumo_tier_avx512 && bpp == 3 && n >= 64 * bpp;
}

void lumo_average_rows(lumo_bytep first, unsigned count, size_t stride, const lumo_byte *above,
                       size_t n) {
    RowsVector vector = nullptr;
#if LUMO_X86_KERNELS
    constexpr RowsVector by_count[4] = {average_rows5_vector<2>, average_rows5_vector<3>,
                                        average_rows5_vector<4>, average_rows5_vector<5>};
    vector = by_count[count - 2];
#endif
    run_rows(first, count, stride, above, n, 3, avg_lag, vector, average_plain);
}

}  // namespace lumo::detail
