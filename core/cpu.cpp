// cpu.cpp -- which vector extensions this processor has, asked once
//
// The answer is kept in one atomic word rather than a function-local
// static: a guarded static needs the C++ runtime's __cxa_guard_* functions,
// which a C program linking the static library does not have.  Detection is
// cheap, has no side effects and always gives the same answer, so threads
// that race on the first call each compute it and store the same value; a
// relaxed load and store are enough.  The `known` bit tells a stored answer
// from "not asked yet", as no feature set is ever zero with it.
#include <atomic>

#include "core/core.h"

namespace lumo::detail {

namespace {

constexpr unsigned known = 0x80000000u;

unsigned detect() {
    unsigned features = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) features |= lumo_cpu_ssse3;
    if (__builtin_cpu_supports("sse4.1")) features |= lumo_cpu_sse41;
    if (__builtin_cpu_supports("avx2")) features |= lumo_cpu_avx2;
#endif
    return features;
}

constinit std::atomic<unsigned> detected{0};
constinit std::atomic<unsigned> cpu_mask{~0u};

static_assert(std::atomic<unsigned>::is_always_lock_free,
              "a lock-based atomic would need libatomic");

}  // namespace

unsigned lumo_cpu_features() {
    unsigned features = detected.load(std::memory_order_relaxed);
    if (!(features & known)) {
        features = detect() | known;
        detected.store(features, std::memory_order_relaxed);
    }
    return features & cpu_mask.load(std::memory_order_relaxed) & ~known;
}

unsigned lumo_cpu_limit(unsigned mask) {
    return cpu_mask.exchange(mask, std::memory_order_relaxed);
}

}  // namespace lumo::detail
