// cpu.cpp -- which vector extensions this processor has, asked once
#include "core/core.h"

namespace lumo::detail {

namespace {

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

unsigned cpu_mask = ~0u;

}  // namespace

unsigned lumo_cpu_features() {
    static const unsigned features = detect();
    return features & cpu_mask;
}

unsigned lumo_cpu_limit(unsigned mask) {
    const unsigned old = cpu_mask;
    cpu_mask = mask;
    return old;
}

}  // namespace lumo::detail
