// tiers.h -- runs a test body once for every tier of vector kernels this processor has
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/cpu.h"
#include "support/internal.h"

namespace lumo_test {

inline const char *tier_name(unsigned tier) {
    static const char *const names[] = {"baseline", "SSSE3", "SSE4.1", "AVX2", "AVX-512"};
    return tier < lumo::detail::lumo_tier_count ? names[tier] : "?";
}

// Limits `ctx` to each tier from the baseline up to the processor's best in
// turn and calls body(tier), then lifts the limit.  A tier above the best
// cannot run on this machine; the log says so once.
template <class Body>
void for_each_tier(lumo_structp ctx, Body &&body) {
    using namespace lumo::detail;
    const unsigned best = lumo_cpu_best_tier();
    for (unsigned tier = 0; tier <= best; ++tier) {
        lumo_limit_kernel_tier(ctx, tier);
        ASSERT_EQ(lumo_test::core_state(ctx).kernel_tier, tier);
        SCOPED_TRACE(std::string("kernel tier ") + tier_name(tier));
        body(tier);
    }
    lumo_limit_kernel_tier(ctx, lumo_tier_count);
    static bool told = false;
    if (best + 1 < lumo_tier_count && !told) {
        told = true;
        std::printf("note: this processor runs kernel tiers up to %s only\n", tier_name(best));
    }
}

}  // namespace lumo_test
