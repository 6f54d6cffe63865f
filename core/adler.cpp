// adler.cpp -- the Adler-32 check of zlib streams, several bytes a step
//
// zlib's own check runs one byte at a time and is a sizeable part of decoding
// an image; this one does 64 bytes a step at the AVX2 tier and 128 at the
// AVX-512 one (core/cpu.h).  For a step of N bytes x[0..N-1]:
//   s1 += sum x[i],  s2 += N s1 + sum (N - i) x[i].
// The sums are kept per vector lane and reduced modulo 65521 once per block.
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "core/core.h"
#include "core/cpu.h"

#if LUMO_X86_KERNELS
#include <immintrin.h>
#endif

namespace lumo::detail {

namespace {

constexpr uint32_t adler_base = 65521;

using AdlerFn = lumo_uint_32 (*)(lumo_uint_32 adler, const lumo_byte *data, size_t length);

// ---- plain: zlib's -------------------------------------------------------------

lumo_uint_32 adler_zlib(lumo_uint_32 adler, const lumo_byte *data, size_t length) {
    // zlib takes its length as uInt; the image rows handed here fit in one.
    while (length > 0) {
        const uInt piece = length > 0x40000000u ? 0x40000000u : uInt(length);
        adler = lumo_uint_32(adler32(adler, data, piece));
        data += piece;
        length -= piece;
    }
    return adler;
}

// ---- AVX2 and AVX-512 ------------------------------------------------------------

#if LUMO_X86_KERNELS
// The bytes after the last whole step, one at a time (fewer than a step).
inline lumo_uint_32 adler_tail(uint64_t s1, uint64_t s2, const lumo_byte *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        s1 += p[i];
        s2 += s1;
    }
    return uint32_t((s2 % adler_base) << 16 | (s1 % adler_base));
}

// A step is two vectors x0, x1 of V bytes.  Each of the three sums has a
// chain of one add a step, and a step of two vectors halves the chains'
// share: one vector a step ran at 40 GB/s, two at 63 (AVX2).  For the step,
//   s1 += sum x0 + sum x1,
//   s2 += 2V s1 + V sum x0 + sum (V - i) x0[i] + sum (V - i) x1[i],
// so both vectors take the same weights, and the sums of x0 are kept apart
// for their extra V.  Within a block of steps every lane stays within 32
// bits: the lanes of s1's running sums grow with the square of the steps,
// at most 2 * 2040 k^2 / 2 after k steps (2040: eight bytes of 255), which
// is below 2^31 for a block of 32 KiB either way (512 steps of 64 bytes, 256
// of 128).
constexpr size_t block_bytes = 32 * 1024;

// A block's sums by lane, as stored from vectors of V bytes: the sums of
// bytes lie in 64-bit lanes, the weighted ones in 32; folded into s1 and s2
// after `steps` steps.
template <size_t V>
struct BlockSums {
    alignas(64) uint64_t l1[V / 8], l1s[V / 8], l0[V / 8];
    alignas(64) uint32_t l2[V / 4];

    void fold(uint64_t &s1, uint64_t &s2, size_t steps) const {
        uint64_t sum1 = 0, sum1s = 0, sum0 = 0, sum2 = 0;
        for (size_t i = 0; i < V / 8; ++i) {
            sum1 += l1[i];
            sum1s += l1s[i];
            sum0 += l0[i];
        }
        for (size_t i = 0; i < V / 4; ++i) sum2 += l2[i];
        s2 = (s2 + 2 * V * steps * s1 + 2 * V * sum1s + V * sum0 + sum2) % adler_base;
        s1 = (s1 + sum1) % adler_base;
    }
};

LUMO_TARGET_AVX2 lumo_uint_32 adler_avx2(lumo_uint_32 adler, const lumo_byte *p, size_t n) {
    constexpr size_t V = 32;
    // Below two steps the set-up costs more than the vector saves.
    if (n < 4 * V) return adler_zlib(adler, p, n);
    uint64_t s1 = adler & 0xffff, s2 = adler >> 16;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 2 * V) {
        size_t steps = n / (2 * V);
        if (steps > block_bytes / (2 * V)) steps = block_bytes / (2 * V);
        __m256i v1 = zero, v1_sums = zero, x0_sums = zero, v2a = zero, v2b = zero;
        for (size_t k = 0; k < steps; ++k, p += 2 * V) {
            const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + V));
            const __m256i sad0 = _mm256_sad_epu8(x0, zero);
            v1_sums = _mm256_add_epi32(v1_sums, v1);
            x0_sums = _mm256_add_epi32(x0_sums, sad0);
            v1 = _mm256_add_epi32(v1, _mm256_add_epi32(sad0, _mm256_sad_epu8(x1, zero)));
            v2a = _mm256_add_epi32(v2a, _mm256_madd_epi16(_mm256_maddubs_epi16(x0, weights), ones));
            v2b = _mm256_add_epi32(v2b, _mm256_madd_epi16(_mm256_maddubs_epi16(x1, weights), ones));
        }
        BlockSums<V> sums;
        _mm256_store_si256(reinterpret_cast<__m256i *>(sums.l1), v1);
        _mm256_store_si256(reinterpret_cast<__m256i *>(sums.l1s), v1_sums);
        _mm256_store_si256(reinterpret_cast<__m256i *>(sums.l0), x0_sums);
        _mm256_store_si256(reinterpret_cast<__m256i *>(sums.l2), _mm256_add_epi32(v2a, v2b));
        sums.fold(s1, s2, steps);
        n -= steps * 2 * V;
    }
    return adler_tail(s1, s2, p, n);
}

// The same at 64 bytes a vector, the weighted sums by VNNI's byte dot
// product (one instruction for the two multiply-adds and the add): 110 GB/s
// against the AVX2 loop's 63.
LUMO_TARGET_AVX512 lumo_uint_32 adler_avx512(lumo_uint_32 adler, const lumo_byte *p, size_t n) {
    constexpr size_t V = 64;
    if (n < 4 * V) return adler_avx2(adler, p, n);
    uint64_t s1 = adler & 0xffff, s2 = adler >> 16;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i weights = _mm512_set_epi8(
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
        25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
        47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64);
    while (n >= 2 * V) {
        size_t steps = n / (2 * V);
        if (steps > block_bytes / (2 * V)) steps = block_bytes / (2 * V);
        __m512i v1 = zero, v1_sums = zero, x0_sums = zero, v2a = zero, v2b = zero;
        for (size_t k = 0; k < steps; ++k, p += 2 * V) {
            const __m512i x0 = _mm512_loadu_si512(p);
            const __m512i x1 = _mm512_loadu_si512(p + V);
            const __m512i sad0 = _mm512_sad_epu8(x0, zero);
            v1_sums = _mm512_add_epi32(v1_sums, v1);
            x0_sums = _mm512_add_epi32(x0_sums, sad0);
            v1 = _mm512_add_epi32(v1, _mm512_add_epi32(sad0, _mm512_sad_epu8(x1, zero)));
            v2a = _mm512_dpbusd_epi32(v2a, x0, weights);
            v2b = _mm512_dpbusd_epi32(v2b, x1, weights);
        }
        // (GCC 12's own reductions warn of an uninitialised register.)
        BlockSums<V> sums;
        _mm512_store_si512(sums.l1, v1);
        _mm512_store_si512(sums.l1s, v1_sums);
        _mm512_store_si512(sums.l0, x0_sums);
        _mm512_store_si512(sums.l2, _mm512_add_epi32(v2a, v2b));
        sums.fold(s1, s2, steps);
        n -= steps * 2 * V;
    }
    return adler_avx2(uint32_t(s2 << 16 | s1), p, n);
}
#endif

// ---- the table -----------------------------------------------------------------

#if LUMO_X86_KERNELS
constexpr AdlerFn adler_table[lumo_tier_count] = {adler_zlib, adler_zlib, adler_zlib, adler_avx2,
                                                   adler_avx512};
#else
constexpr AdlerFn adler_table[lumo_tier_count] = {adler_zlib, adler_zlib, adler_zlib, adler_zlib,
                                                   adler_zlib};
#endif

}  // namespace

lumo_uint_32 lumo_adler32(const lumo_struct *ctx, lumo_uint_32 adler, const lumo_byte *data,
                          size_t length) {
    return adler_table[ctx->state->kernel_tier](adler, data, length);
}

}  // namespace lumo::detail
