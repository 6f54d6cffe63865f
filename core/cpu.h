// cpu.h -- the tiers of vector kernels, and which one a context uses
//
// The vector code comes in tiers, each needing the extensions of those below
// it: the baseline (SSE2, which every x86-64 processor has, or plain C++
// elsewhere), then SSSE3, SSE4.1, AVX2 and AVX-512 (F, BW, VL, VBMI and VNNI, as
// from Ice Lake and Zen 4 on).  Each subsystem with such code
// keeps a small table of its kernels by tier (read/unfilter.cpp,
// transform/expand.cpp, core/adler.cpp) and calls through the entry of
// ctx->state->kernel_tier.  That tier is chosen once per image, at the read set-up,
// from what the processor has, capped by the context's own limit, which the
// tests set to run every tier; until then it is 0, the baseline, which runs
// anywhere.
//
// The convention for code above the baseline: it stands in its own section
// of its file, under `#if LUMO_X86_KERNELS`, and every function in it is
// marked with the attribute of its tier (LUMO_TARGET_SSSE3 and so on).  The
// helpers it calls are either plain SSE2 inlines, which inline into any tier
// (core/predict.h), or marked with the same attribute.  No file is compiled
// with other flags than the rest, so no shared inline function can come out
// with instructions a lower tier's processor lacks.
#pragma once

#include "core/state.h"
#include "lumo.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMO_X86_KERNELS 1
#define LUMO_TARGET_SSSE3 __attribute__((target("ssse3")))
#define LUMO_TARGET_SSE41 __attribute__((target("sse4.1")))
#define LUMO_TARGET_AVX2 __attribute__((target("avx2")))
#define LUMO_TARGET_AVX512 \
    __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni")))
#else
#define LUMO_X86_KERNELS 0
#endif

namespace lumo::detail {

enum : unsigned {
    lumo_tier_baseline = 0,
    lumo_tier_ssse3 = 1,
    lumo_tier_sse41 = 2,
    lumo_tier_avx2 = 3,
    lumo_tier_avx512 = 4,  // with BW, VL, VBMI and VNNI
    lumo_tier_count = 5
};

// The highest tier this processor runs, asked of it once.
unsigned lumo_cpu_best_tier();
// Sets ctx->state->kernel_tier for the image about to be read: the processor's
// best, capped by the context's limit.
void lumo_choose_kernel_tier(lumo_structp ctx);
// Caps the context's tier at `tier` (from then on, and at once), so tests
// can run every tier's kernels on a processor that has the highest;
// lumo_tier_count lifts the cap.
void lumo_limit_kernel_tier(lumo_structp ctx, unsigned tier);

}  // namespace lumo::detail
