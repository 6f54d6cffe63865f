// predict.h -- the Paeth and Average predictors, shared by the unfilter and the filter chooser
//
// Both filters predict a byte from its left neighbour a, the byte above b
// and the byte above-left c; the reader adds the prediction back
// (read/unfilter.cpp), the writer subtracts it to cost a candidate row
// (write/filter_choice.cpp).  Each form is here once: per byte in plain
// C++, and in SSE2 vectors, which inline into the kernels of every tier
// (core/cpu.h).
#pragma once

#include "core/cpu.h"

#if LUMO_X86_KERNELS
#include <emmintrin.h>
#endif

namespace lumo::detail {

// Average: the floor of the mean, formed in more than 8 bits.
inline unsigned average_predictor(unsigned a, unsigned b) { return (a + b) >> 1; }

// Paeth's choice written as selections rather than branches: the outcome
// depends on the data and would mispredict about half the time.  Ties go to
// a, then b.
inline int paeth_predictor(int a, int b, int c) {
    int pa = b - c;
    int pb = a - c;
    int pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    const int bc = pb <= pc ? b : c;
    return (pa <= pb && pa <= pc) ? a : bc;
}

#if LUMO_X86_KERNELS
// Average of sixteen bytes: the rounding-up average, less the lost low bit.
inline __m128i average_epu8(__m128i a, __m128i b) {
    const __m128i one = _mm_set1_epi8(1);
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
}

// Average of bytes held in 16-bit lanes, where a + b cannot overflow.
inline __m128i average_epi16(__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(a, b), 1);
}

inline __m128i abs_epi16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// `when_set` where the mask's lanes are all ones, else `when_clear`.
inline __m128i select_si128(__m128i mask, __m128i when_set, __m128i when_clear) {
    return _mm_or_si128(_mm_and_si128(mask, when_set), _mm_andnot_si128(mask, when_clear));
}

// Paeth's choice for bytes held in 16-bit lanes, as two masks: a where
// not_a is clear, else c where take_c is set, else b.  It is made from the
// distances pa = |b - c|, pb = |a - c| and pc = |a + b - 2c|, formed from
// these differences.  (The unfilter's SSE4.1 loop asks the same two
// questions without the distances of a; see read/unfilter.cpp.)
struct PaethChoice {
    __m128i not_a, take_c;
};

inline PaethChoice paeth_choice(__m128i pa, __m128i pb, __m128i pc) {
    return {_mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)), _mm_cmpgt_epi16(pb, pc)};
}

struct PaethDifferences {
    __m128i b_c, a_c, sum;  // b - c, a - c, a + b - 2c
};

// b - c does not depend on the left neighbour, so a serial kernel has it
// ready before a is known.
inline PaethDifferences paeth_differences(__m128i a, __m128i b, __m128i c) {
    const __m128i b_c = _mm_sub_epi16(b, c);
    const __m128i a_c = _mm_sub_epi16(a, c);
    return {b_c, a_c, _mm_add_epi16(a_c, b_c)};
}

// The predictor itself, in 16-bit lanes.
inline __m128i paeth_epi16(__m128i a, __m128i b, __m128i c) {
    const PaethDifferences d = paeth_differences(a, b, c);
    const PaethChoice k = paeth_choice(abs_epi16(d.b_c), abs_epi16(d.a_c), abs_epi16(d.sum));
    return select_si128(k.not_a, select_si128(k.take_c, c, b), a);
}
#endif

}  // namespace lumo::detail
