// cpu.cpp -- which tier of vector kernels this processor runs, asked once
//
// The answer is kept in one atomic word rather than a function-local
// static: a guarded static needs the C++ runtime's __cxa_guard_* functions,
// which a C program linking the static library does not have.  Detection is
// cheap, has no side effects and always gives the same answer, so threads
// that race on the first call each compute it and store the same value; a
// relaxed load and store are enough.  The word holds the tier plus one, so
// that 0 means "not asked yet".
#include "core/cpu.h"

#include <atomic>

namespace lumo::detail {

namespace {

unsigned detect() {
#if LUMO_X86_KERNELS
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("ssse3")) return lumo_tier_baseline;
    if (!__builtin_cpu_supports("sse4.1")) return lumo_tier_ssse3;
    if (!__builtin_cpu_supports("avx2")) return lumo_tier_sse41;
    // These ask the operating system too: it must save the wide registers.
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
        !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("avx512vbmi") ||
        !__builtin_cpu_supports("avx512vnni"))
        return lumo_tier_avx2;
    return lumo_tier_avx512;
#else
    return lumo_tier_baseline;
#endif
}

constinit std::atomic<unsigned> detected{0};

static_assert(std::atomic<unsigned>::is_always_lock_free,
              "a lock-based atomic would need libatomic");

}  // namespace

unsigned lumo_cpu_best_tier() {
    unsigned known = detected.load(std::memory_order_relaxed);
    if (known == 0) {
        known = detect() + 1;
        detected.store(known, std::memory_order_relaxed);
    }
    return known - 1;
}

void lumo_choose_kernel_tier(lumo_structp ctx) {
    const unsigned best = lumo_cpu_best_tier();
    // The limit is stored plus one, so a cleared context has none.
    const unsigned cap = ctx->state->kernel_tier_limit;
    ctx->state->kernel_tier = static_cast<lumo_byte>(cap != 0 && cap - 1 < best ? cap - 1 : best);
}

void lumo_limit_kernel_tier(lumo_structp ctx, unsigned tier) {
    ctx->state->kernel_tier_limit = static_cast<lumo_byte>(tier < lumo_tier_count ? tier + 1 : 0);
    lumo_choose_kernel_tier(ctx);
}

}  // namespace lumo::detail
