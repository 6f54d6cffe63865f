// adler.cpp -- the Adler-32 check of zlib streams, several bytes a step
//
// zlib's own check runs one byte at a time and is a sizeable part of decoding
// an image; this one does 32 bytes a step at the AVX2 tier (core/cpu.h).  For a
// step of 32 bytes x[0..31]:  s1 += sum x[i],  s2 += 32 s1 + sum (32 - i) x[i].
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

// ---- AVX2 -----------------------------------------------------------------------

#if LUMO_X86_KERNELS
// 1024 steps a block keep every lane within 32 bits: the lane of s1's running
// sums (the 32 s1 term) grows with the square of the steps, 2040 k^2 / 2.
constexpr size_t block_steps = 1024;

LUMO_TARGET_AVX2 lumo_uint_32 adler_avx2(lumo_uint_32 adler, const lumo_byte *p, size_t n) {
    // Below two steps the set-up costs more than the vector saves.
    if (n < 64) return adler_zlib(adler, p, n);
    uint64_t s1 = adler & 0xffff, s2 = adler >> 16;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 32) {
        size_t steps = n / 32;
        if (steps > block_steps) steps = block_steps;
        __m256i v1 = zero, v1_sums = zero, v2 = zero;
        for (size_t k = 0; k < steps; ++k, p += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            v1_sums = _mm256_add_epi32(v1_sums, v1);
            v1 = _mm256_add_epi32(v1, _mm256_sad_epu8(x, zero));
            v2 = _mm256_add_epi32(v2, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
        }
        alignas(32) uint32_t l1[8], l1s[8], l2[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(l1), v1);
        _mm256_store_si256(reinterpret_cast<__m256i *>(l1s), v1_sums);
        _mm256_store_si256(reinterpret_cast<__m256i *>(l2), v2);
        uint64_t sum1 = 0, sum1s = 0, sum2 = 0;
        for (int i = 0; i < 8; ++i) {
            sum1 += l1[i];
            sum1s += l1s[i];
            sum2 += l2[i];
        }
        s2 = (s2 + 32 * steps * s1 + 32 * sum1s + sum2) % adler_base;
        s1 = (s1 + sum1) % adler_base;
        n -= steps * 32;
    }
    for (size_t i = 0; i < n; ++i) {
        s1 += p[i];
        s2 += s1;
    }
    return uint32_t((s2 % adler_base) << 16 | (s1 % adler_base));
}
#endif

// ---- the table -----------------------------------------------------------------

#if LUMO_X86_KERNELS
constexpr AdlerFn adler_table[lumo_tier_count] = {adler_zlib, adler_zlib, adler_zlib, adler_avx2};
#else
constexpr AdlerFn adler_table[lumo_tier_count] = {adler_zlib, adler_zlib, adler_zlib, adler_zlib};
#endif

}  // namespace

lumo_uint_32 lumo_adler32(const lumo_struct *ctx, lumo_uint_32 adler, const lumo_byte *data,
                          size_t length) {
    return adler_table[ctx->state->kernel_tier](adler, data, length);
}

}  // namespace lumo::detail
